import { act, render, screen } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { type BackendFake, resetFake } from '../testing/fake-backend';
import { AuthProvider, type Session, useAuth, useRequiredAuth } from './auth-provider';

vi.mock('@/lib/backend', async () => (await import('../testing/fake-backend')).fakeBackendModule());

let fake: BackendFake;
const seen: { session?: Session } = {};
const capture = (session: Session) => {
  seen.session = session;
};

function Probe() {
  capture(useAuth());
  return null;
}

async function renderSession() {
  render(
    <AuthProvider>
      <Probe />
    </AuthProvider>,
  );
  await act(async () => {});
}

const ANNE = {
  email: 'anne@acme.fr',
  displayName: 'Anne Martin',
  role: 'employee',
  isActive: true,
};

beforeEach(() => {
  fake = resetFake();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
});

describe('AuthProvider', () => {
  it('starts loading and settles signed out when nobody is signed in', async () => {
    render(
      <AuthProvider>
        <Probe />
      </AuthProvider>,
    );
    expect(seen.session!.isLoading).toBe(true);
    await act(async () => {});
    expect(seen.session).toMatchObject({
      isLoading: false,
      isAuthenticated: false,
      uid: null,
      user: null,
    });
  });

  it('is ready once the claim and the User document are both known', async () => {
    fake.setClaims('anne', { orgId: 'acme' });
    fake.store.set('orgs/acme/users/anne', ANNE);
    fake.signIn('anne');
    await renderSession();
    expect(seen.session).toMatchObject({
      isLoading: false,
      isAuthenticated: true,
      uid: 'anne',
      orgId: 'acme',
      noOrgClaim: false,
      error: null,
      user: { id: 'anne', displayName: 'Anne Martin' },
    });
    expect(console.log).toHaveBeenCalledWith('[AuthContext] Firebase user authenticated:', 'anne');
    expect(console.log).toHaveBeenCalledWith(
      '[AuthContext] Loading user from Firestore: anne in org acme',
    );
  });

  it('keeps live User changes and merges them with the claim', async () => {
    fake.setClaims('anne', { orgId: 'acme' });
    fake.signIn('anne');
    await renderSession();
    expect(seen.session!.user).toBeNull();
    expect(seen.session!.error?.message).toBe('User not found in organization');
    await act(async () => fake.store.set('orgs/acme/users/anne', { ...ANNE, pseudo: 'Nana' }));
    expect(seen.session).toMatchObject({ orgId: 'acme', error: null, user: { pseudo: 'Nana' } });

    // A later auth announcement for the same account re-reads the claim and keeps the user.
    await act(async () => fake.signIn('anne'));
    expect(seen.session).toMatchObject({
      orgId: 'acme',
      isLoading: false,
      user: { pseudo: 'Nana' },
    });
  });

  it('explains an account without organisation and sees a claim added later', async () => {
    fake.signIn('anne');
    await renderSession();
    expect(seen.session).toMatchObject({
      isLoading: false,
      isAuthenticated: true,
      uid: 'anne',
      orgId: null,
      user: null,
      noOrgClaim: true,
    });
    expect(seen.session!.error?.message).toBe(
      "Vous n'êtes pas encore assigné à une organisation. Contactez votre administrateur.",
    );

    // The server assigns the account; signing in again refreshes the token and sees it.
    fake.setClaims('anne', { orgId: 'acme' });
    fake.store.set('orgs/acme/users/anne', ANNE);
    await act(async () => fake.signIn('anne'));
    expect(seen.session).toMatchObject({ orgId: 'acme', noOrgClaim: false, error: null });
    expect(seen.session!.user?.displayName).toBe('Anne Martin');
  });

  it('stores token and subscription failures without staying in loading', async () => {
    fake.failTokens('anne', new Error('token service down'));
    fake.signIn('anne');
    await renderSession();
    expect(seen.session).toMatchObject({ isLoading: false, isAuthenticated: true, uid: 'anne' });
    expect(seen.session!.error?.message).toBe('token service down');

    fake = resetFake();
    fake.setClaims('bob', { orgId: 'acme' });
    fake.store.fail(
      'orgs/acme/users/bob',
      Object.assign(new Error('denied'), { code: 'permission-denied' }),
    );
    fake.signIn('bob');
    await renderSession();
    expect(seen.session).toMatchObject({ isLoading: false, user: null });
    expect(seen.session!.error?.message).toBe('denied');
  });

  it('returns to the signed-out value after signing out', async () => {
    fake.setClaims('anne', { orgId: 'acme' });
    fake.store.set('orgs/acme/users/anne', ANNE);
    fake.signIn('anne');
    await renderSession();
    await act(() => seen.session!.signOut());
    expect(seen.session).toMatchObject({
      isLoading: false,
      isAuthenticated: false,
      uid: null,
      orgId: null,
      user: null,
      error: null,
    });
  });
});

describe('session accessors', () => {
  function Required() {
    useRequiredAuth();
    return <p>prêt</p>;
  }

  it('fail with the names the conventions give', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => {});
    expect(() => render(<Probe />)).toThrow('useAuth must be used within an AuthProvider');
    fake.setClaims('anne', { orgId: 'acme' });
    fake.signIn('anne');
    expect(() =>
      render(
        <AuthProvider>
          <Required />
        </AuthProvider>,
      ),
    ).toThrow('User must be authenticated to access this component');
  });

  it('useRequiredAuth passes once the session is ready', async () => {
    fake.setClaims('anne', { orgId: 'acme' });
    fake.store.set('orgs/acme/users/anne', ANNE);
    fake.signIn('anne');
    function Gated() {
      const { user } = useAuth();
      return user ? <Required /> : null;
    }
    render(
      <AuthProvider>
        <Gated />
      </AuthProvider>,
    );
    expect(await screen.findByText('prêt')).toBeInTheDocument();
  });
});
