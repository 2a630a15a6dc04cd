import { act, render, screen } from '@testing-library/react';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { AuthProvider } from '../auth/auth-provider';
import { type BackendFake, resetFake } from '../testing/fake-backend';
import { type OrgMembers, useOrgMembers, UserNamesProvider, useUserNames } from './members-hooks';
import { type OrgContextValue, OrgProvider, useOrg } from './org-provider';
import { useViewMode, type ViewModeContextValue, ViewModeProvider } from './view-mode';

vi.mock('@/lib/backend', async () => (await import('../testing/fake-backend')).fakeBackendModule());

let fake: BackendFake;

function signInAs(uid: string, user: Record<string, unknown>) {
  fake.setClaims(uid, { orgId: 'acme' });
  fake.store.set(`orgs/acme/users/${uid}`, { isActive: true, email: `${uid}@acme.fr`, ...user });
  fake.signIn(uid);
}

async function renderWithSession(children: ReactNode, path = '/dashboard') {
  render(
    <MemoryRouter initialEntries={[path]}>
      <AuthProvider>
        <OrgProvider>{children}</OrgProvider>
      </AuthProvider>
    </MemoryRouter>,
  );
  await act(async () => {});
}

beforeEach(() => {
  fake = resetFake();
  vi.spyOn(console, 'log').mockImplementation(() => {});
  vi.spyOn(console, 'error').mockImplementation(() => {});
  fake.store.set('orgs/acme', { name: 'Acme', isActive: true });
  fake.store.set('orgs/acme/services/dir', { name: 'Direction', parentId: null });
  fake.store.set('orgs/acme/services/prod', { name: 'Produit', parentId: 'dir' });
  fake.store.set('orgs/acme/services/mob', { name: 'Mobile', parentId: 'prod' });
  fake.store.set('orgs/acme/services/old', { name: 'Ancien', parentId: 'dir', isActive: false });
});

describe('OrgProvider', () => {
  let org: OrgContextValue;
  function Probe() {
    org = useOrg();
    return <p>page</p>;
  }

  it('keeps the organisation and its active services live', async () => {
    signInAs('anne', { displayName: 'Anne', role: 'employee' });
    await renderWithSession(<Probe />);
    expect(org).toMatchObject({ isLoading: false, error: null, org: { name: 'Acme' } });
    expect(org.serviceTree.map((n) => n.name)).toEqual(['Direction']);
    expect(org.getServiceById('mob')?.name).toBe('Mobile');
    expect(org.getServiceById('old')).toBeUndefined();

    await act(async () =>
      fake.store.set('orgs/acme/services/ops', { name: 'Achats', parentId: 'old' }),
    );
    expect(org.serviceTree.map((n) => n.name)).toEqual(['Achats', 'Direction']);
  });

  it('replaces everything by the suspended screen while suspended, live', async () => {
    signInAs('anne', { displayName: 'Anne', role: 'employee' });
    await renderWithSession(<Probe />);
    expect(screen.getByText('page')).toBeInTheDocument();

    await act(async () => fake.store.set('orgs/acme', { name: 'Acme', isActive: false }));
    expect(screen.getByRole('heading', { name: 'Organisation suspendue' })).toBeInTheDocument();
    expect(screen.queryByText('page')).not.toBeInTheDocument();

    await act(async () => fake.store.set('orgs/acme', { name: 'Acme', isActive: true }));
    expect(screen.getByText('page')).toBeInTheDocument();
  });

  it('reports a missing organisation and stays empty when signed out', async () => {
    fake.store.remove('orgs/acme');
    signInAs('anne', { displayName: 'Anne', role: 'employee' });
    await renderWithSession(<Probe />);
    expect(org.org).toBeNull();
    expect(org.error?.message).toBe('Organization not found');

    await act(async () => fake.signOut());
    expect(org).toMatchObject({ isLoading: false, org: null, services: [], error: null });
  });
});

describe('ViewModeProvider', () => {
  let view: ViewModeContextValue;
  function Probe() {
    view = useViewMode();
    return null;
  }
  const inShell = (
    <ViewModeProvider>
      <Probe />
    </ViewModeProvider>
  );

  it('gives a scoped manager exactly the scope, and the manager view on /manager pages', async () => {
    fake.store.set('orgs/acme/managerScopes/mia', { allServiceIds: ['prod', 'mob'] });
    signInAs('mia', { displayName: 'Mia', role: 'manager', primaryServiceId: 'dir' });
    await renderWithSession(inShell, '/manager/live');
    expect(view).toMatchObject({
      viewMode: 'manager',
      canAccessManagerMode: true,
      allowedServiceIds: ['prod', 'mob'],
      defaultServiceId: 'prod',
      showGlobalOption: false,
      isManagerScopeLoading: false,
    });
  });

  it('never reads a scope for the manager flag alone', async () => {
    fake.store.set('orgs/acme/managerScopes/leo', { allServiceIds: ['mob'] });
    signInAs('leo', {
      displayName: 'Léo',
      role: 'employee',
      isManager: true,
      primaryServiceId: 'prod',
    });
    await renderWithSession(inShell);
    expect(view).toMatchObject({
      viewMode: 'user',
      allowedServiceIds: ['prod', 'mob'],
      isManagerScopeLoading: false,
    });
    const scopeReads = [...fake.store.listeners].filter((l) =>
      l.ref.path.includes('managerScopes'),
    );
    expect(scopeReads).toEqual([]);
  });

  it('gives an admin the global option and no default service', async () => {
    signInAs('ada', { displayName: 'Ada', role: 'admin' });
    await renderWithSession(inShell);
    expect(view).toMatchObject({ showGlobalOption: true, defaultServiceId: null });
    expect(view.allowedServiceIds.sort()).toEqual(['dir', 'mob', 'prod']);
  });
});

describe('member directories', () => {
  let members: OrgMembers;
  let names: Record<string, string>;
  function Members() {
    members = useOrgMembers({ includeInvited: true });
    return null;
  }
  function Names() {
    names = useUserNames();
    return null;
  }

  it('lists colleagues without the signed-in user, and no invitations when they are refused', async () => {
    signInAs('anne', { displayName: 'Anne Martin', role: 'employee' });
    fake.store.set('orgs/acme/users/bob', {
      displayName: 'Bob Durand',
      email: 'bob@acme.fr',
      isActive: true,
    });
    fake.store.fail(
      'orgs/acme/invitations',
      Object.assign(new Error('refused'), { code: 'permission-denied' }),
    );
    await renderWithSession(<Members />);
    expect(members.isLoading).toBe(false);
    expect(members.error).toBeNull();
    expect(members.members.map((m) => m.id)).toEqual(['bob']);
    expect(members.allMembers.map((m) => m.id)).toEqual(['anne', 'bob']);
  });

  it('names colleagues by display name and the user by their own record', async () => {
    signInAs('anne', { displayName: 'Anne Martin', role: 'employee', pseudo: 'Nana' });
    fake.store.set('orgs/acme/users/bob', { displayName: '', pseudo: 'Bobby', isActive: true });
    await renderWithSession(
      <UserNamesProvider>
        <Names />
      </UserNamesProvider>,
    );
    expect(names).toEqual({ anne: 'Anne Martin', bob: 'Bobby' });
  });
});
