import { fireEvent, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { fake, resetFake } from '@/lib/testing/fake-backend';

import { DeletionCard } from './account-cards';
import { ProfileCard } from './profile-card';

vi.mock('@/lib/backend', async () =>
  (await import('@/lib/testing/fake-backend')).fakeBackendModule(),
);

const leave = vi.hoisted(() => vi.fn(async () => undefined));
const session = vi.hoisted(() => ({
  uid: 'u1',
  orgId: 'o1',
  user: {
    id: 'u1',
    orgId: 'o1',
    email: 'Claire.Petit@atelier.fr',
    displayName: 'Claire Petit',
    role: 'employee',
    isActive: true,
    primaryServiceId: 'gone',
  },
}));
vi.mock('@/lib/auth/auth-provider', () => ({ useRequiredAuth: () => session }));
vi.mock('@/lib/auth/use-sign-out-to-login', () => ({ useSignOutToLogin: () => leave }));
vi.mock('@/lib/org/org-provider', () => ({
  useOrg: () => ({ org: { name: 'Atelier Horizon' }, services: [{ id: 's1', name: 'Studio' }] }),
}));

describe('account page', () => {
  beforeEach(() => {
    resetFake();
    leave.mockClear();
    fake.store.set('orgs/o1/users/u1', { ...session.user });
  });

  it('saves a pseudonym trimmed, and refuses one shorter than 3 letters', async () => {
    render(<ProfileCard />);
    expect(screen.getByText('Inconnu')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: 'Modifier le pseudo' }));
    const input = screen.getByRole('textbox', { name: 'Pseudo' });
    expect(input).toHaveValue('Claire Petit');
    fireEvent.change(input, { target: { value: '  ab  ' } });
    expect(screen.getByRole('button', { name: 'Valider le pseudo' })).toBeDisabled();
    fireEvent.change(input, { target: { value: '  clo  ' } });
    fireEvent.click(screen.getByRole('button', { name: 'Valider le pseudo' }));
    await vi.waitFor(() => expect(fake.store.docs.get('orgs/o1/users/u1')?.pseudo).toBe('clo'));
    await vi.waitFor(() => expect(screen.queryByRole('textbox', { name: 'Pseudo' })).toBeNull());
  });

  it('deletes only once the e-mail is typed back, in any case and with spaces', async () => {
    fake.callables.set('deleteMyAccount', async () => {
      throw Object.assign(new Error('Service indisponible'), { code: 'functions/internal' });
    });
    render(<DeletionCard />);
    fireEvent.click(screen.getByRole('button', { name: 'Supprimer mon compte' }));
    const confirm = screen.getByRole('button', { name: 'Supprimer définitivement' });
    const input = screen.getByPlaceholderText('Claire.Petit@atelier.fr');
    fireEvent.change(input, { target: { value: 'claire.petit@atelier' } });
    expect(confirm).toBeDisabled();
    fireEvent.change(input, { target: { value: '  CLAIRE.PETIT@ATELIER.FR ' } });
    fireEvent.click(confirm);
    await screen.findByText('Service indisponible');
    expect(leave).not.toHaveBeenCalled();
    expect(confirm).toBeEnabled();

    fake.callables.set('deleteMyAccount', async () => null);
    fireEvent.click(confirm);
    await vi.waitFor(() => expect(leave).toHaveBeenCalledTimes(1));
    expect(fake.calls.filter((c) => c.name === 'deleteMyAccount')).toEqual([
      { name: 'deleteMyAccount', data: {} },
      { name: 'deleteMyAccount', data: {} },
    ]);
  });
});
