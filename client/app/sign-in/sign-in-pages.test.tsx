import { act, fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { type BackendFake, resetFake } from '@/lib/testing/fake-backend';

import { ForgotPasswordPage } from './forgot-password-page';
import { LoginPage } from './login-page';

vi.mock('@/lib/backend', async () =>
  (await import('@/lib/testing/fake-backend')).fakeBackendModule(),
);

let fake: BackendFake;

function renderAt(path: string) {
  const router = createMemoryRouter(
    [
      { path: '/login', element: <LoginPage /> },
      { path: '/forgot-password', element: <ForgotPasswordPage /> },
      { path: '/dashboard', element: <p>accueil</p> },
    ],
    { initialEntries: [path] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

async function signIn(email: string, password: string) {
  fireEvent.change(screen.getByLabelText('Email'), { target: { value: email } });
  fireEvent.change(screen.getByLabelText('Mot de passe'), { target: { value: password } });
  await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Se connecter' })));
}

beforeEach(() => {
  fake = resetFake();
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('LoginPage', () => {
  it('signs in, refreshes the token and replaces the entry by /dashboard', async () => {
    const router = renderAt('/login');
    await signIn('anne@acme.fr', 'secret');
    expect(screen.getByText('accueil')).toBeInTheDocument();
    expect(router.state.historyAction).toBe('REPLACE');
  });

  it.each([
    ['auth/invalid-email', 'Adresse email invalide.'],
    ['auth/user-not-found', 'Aucun compte avec cet email.'],
    ['auth/wrong-password', 'Email ou mot de passe incorrect.'],
    ['auth/invalid-credential', 'Email ou mot de passe incorrect.'],
    ['auth/too-many-requests', 'Trop de tentatives. Réessayez dans quelques minutes.'],
    ['auth/network-request-failed', 'Erreur de connexion. Veuillez réessayer.'],
  ])('shows %s as its message and keeps the form filled in', async (code, message) => {
    fake.signInFailure = Object.assign(new Error(code), { code });
    renderAt('/login');
    await signIn('anne@acme.fr', 'faux');
    expect(screen.getByRole('alert')).toHaveTextContent(message);
    expect(screen.getByLabelText('Email')).toHaveValue('anne@acme.fr');
    expect(screen.getByRole('button', { name: 'Se connecter' })).toBeEnabled();
  });
});

describe('ForgotPasswordPage', () => {
  async function request(email: string) {
    fireEvent.change(screen.getByLabelText('Email'), { target: { value: email } });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Envoyer le lien' })));
  }

  it('keeps the button disabled while the address is empty', () => {
    renderAt('/forgot-password');
    expect(screen.getByRole('button', { name: 'Envoyer le lien' })).toBeDisabled();
  });

  it.each([
    ['a known address', async () => ({ success: true })],
    [
      'an unknown address',
      async () => {
        throw Object.assign(new Error('auth/user-not-found: no account'), {
          code: 'functions/not-found',
        });
      },
    ],
  ])('confirms the same way for %s', async (_name, handler) => {
    fake.callables.set('sendPasswordReset', handler);
    renderAt('/forgot-password');
    await request('zoe@acme.fr');
    expect(fake.calls).toEqual([{ name: 'sendPasswordReset', data: { email: 'zoe@acme.fr' } }]);
    expect(screen.getByRole('heading', { name: 'Email envoyé !' })).toBeInTheDocument();
    expect(screen.getByText('zoe@acme.fr').tagName).toBe('STRONG');
  });

  it('shows any other failure above the form', async () => {
    fake.callables.set('sendPasswordReset', async () => {
      throw Object.assign(new Error('Trop de demandes'), { code: 'functions/resource-exhausted' });
    });
    renderAt('/forgot-password');
    await request('zoe@acme.fr');
    expect(screen.getByRole('alert')).toHaveTextContent('Trop de demandes');
    expect(console.error).toHaveBeenCalledWith('Reset password error:', expect.any(Error));
  });
});
