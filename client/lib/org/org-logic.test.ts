import { describe, expect, it } from 'vitest';

import type { User } from '../users/types';
import { buildMemberList } from './members';
import { buildServiceTree } from './service-tree';
import type { Invitation, Service } from './types';
import { allowedServiceIds, defaultServiceId, viewModeForPath } from './view-scope';

const svc = (id: string, parentId: string | null, extra: Partial<Service> = {}): Service => ({
  id,
  name: id,
  parentId,
  ...extra,
});

// Direction ─ Produit (Design, Mobile) ─ Ventes; "Zombie" hangs under an inactive parent.
const SERVICES: Service[] = [
  svc('Ventes', 'Direction'),
  svc('Produit', 'Direction'),
  svc('Mobile', 'Produit'),
  svc('Design', 'Produit', { isActive: undefined }),
  svc('Direction', null),
  svc('Ancien', null, { isActive: false }),
  svc('Zombie', 'Ancien'),
  svc('Orphelin', 'nobody'),
];

const names = (nodes: ReturnType<typeof buildServiceTree>): unknown =>
  nodes.map((n) => (n.children.length ? { [n.name]: names(n.children) } : n.name));

describe('buildServiceTree', () => {
  it('sorts every level and makes services with an inactive or missing parent roots', () => {
    expect(names(buildServiceTree(SERVICES))).toEqual([
      { Direction: [{ Produit: ['Design', 'Mobile'] }, 'Ventes'] },
      'Orphelin',
      'Zombie',
    ]);
  });

  it('sorts with French collation', () => {
    const tree = buildServiceTree([svc('Équipe', null), svc('Zèbre', null), svc('achats', null)]);
    expect(tree.map((n) => n.name)).toEqual(['achats', 'Équipe', 'Zèbre']);
  });
});

const user = (extra: Partial<User>): User => ({
  id: 'u1',
  orgId: 'o1',
  email: 'u1@acme.fr',
  displayName: 'Anne Martin',
  role: 'employee',
  isActive: true,
  ...extra,
});
const ACTIVE = SERVICES.filter((s) => s.isActive !== false);

describe('view scope', () => {
  it.each([
    ['admin sees every active service', user({ role: 'admin' }), null, ACTIVE.map((s) => s.id)],
    [
      'scoped manager sees the scope',
      user({ role: 'manager', primaryServiceId: 'Produit' }),
      { allServiceIds: ['Ventes', 'Mobile'] },
      ['Ventes', 'Mobile'],
    ],
    [
      'empty scope falls back to primary and descendants',
      user({ role: 'manager', primaryServiceId: 'Produit' }),
      { allServiceIds: [] },
      ['Produit', 'Mobile', 'Design'],
    ],
    [
      'flagged manager with a primary service',
      user({ isManager: true, primaryServiceId: 'Ventes' }),
      null,
      ['Ventes'],
    ],
    [
      'manager without primary service sees all',
      user({ role: 'manager' }),
      null,
      ACTIVE.map((s) => s.id),
    ],
    ['employee sees nothing', user({ primaryServiceId: 'Ventes' }), null, []],
  ] as const)('%s', (_name, u, scope, expected) => {
    expect(allowedServiceIds(u, ACTIVE, scope)).toEqual(expected);
  });

  it.each([
    ['admin', user({ role: 'admin', primaryServiceId: 'Ventes' }), ['Ventes'], null],
    [
      'primary allowed',
      user({ role: 'manager', primaryServiceId: 'Mobile' }),
      ['Ventes', 'Mobile'],
      'Mobile',
    ],
    [
      'primary outside the scope',
      user({ role: 'manager', primaryServiceId: 'Design' }),
      ['Ventes', 'Mobile'],
      'Ventes',
    ],
    ['nothing allowed', user({ role: 'manager', primaryServiceId: 'Design' }), [], 'Design'],
    ['no primary, nothing allowed', user({ role: 'manager' }), [], null],
  ] as const)('default service: %s', (_name, u, allowed, expected) => {
    expect(defaultServiceId(u, allowed)).toBe(expected);
  });

  it.each([
    ['/manager/live', 'manager'],
    ['/manager', 'manager'],
    ['/managerial', 'user'],
    ['/dashboard', 'user'],
  ])('path %s is the %s view', (path, mode) => {
    expect(viewModeForPath(path)).toBe(mode);
  });
});

describe('buildMemberList', () => {
  const NOW = new Date('2026-03-10T12:00:00Z');
  const inDays = (d: number) => ({ seconds: (NOW.getTime() + d * 86_400_000) / 1000 });
  const users: User[] = [
    user({ id: 'u1', displayName: 'Émile Zola', email: 'emile@acme.fr' }),
    user({ id: 'u2', displayName: 'anne Martin', pseudo: 'Nana', email: 'Anne@Acme.fr' }),
    user({ id: 'u3', displayName: 'Parti', email: 'parti@acme.fr', isActive: false }),
    user({ id: 'u4', displayName: '', email: 'x@acme.fr', photoURL: undefined }),
  ];
  const invitations: Invitation[] = [
    {
      id: 'i1',
      status: 'pending',
      email: 'bob@acme.fr',
      firstName: ' Bob ',
      lastName: 'Durand',
      expiresAt: inDays(2.5),
    },
    { id: 'i2', status: 'pending', email: 'carla@acme.fr', expiresAt: inDays(-1) },
    { id: 'i3', status: 'pending', email: 'anne@acme.fr' },
    { id: 'i4', status: 'expired', email: 'BOB@acme.fr' },
    { id: 'i5', status: 'accepted', email: 'dan@acme.fr' },
    { id: 'i6', status: 'pending' },
    { id: 'i7', status: 'pending', email: 'eve@acme.fr', firstName: 'Eve' },
  ];

  it('normalises members, expires stale invitations and drops duplicate addresses', () => {
    const list = buildMemberList('o1', users, invitations, NOW);
    expect(list.map((m) => [m.id, m.status, m.displayName, m.firstName])).toEqual([
      ['u4', 'active', '', 'Collègue'],
      ['u1', 'active', 'Émile Zola', 'Émile'],
      ['u2', 'active', 'Nana', 'Nana'],
      ['i1', 'invited', 'Bob Durand', 'Bob'],
      ['i7', 'invited', 'Eve', 'Eve'],
      ['i2', 'expired', 'carla', 'carla'],
    ]);
    const bob = list.find((m) => m.id === 'i1');
    expect(bob).toMatchObject({ daysLeft: 3, invitationId: 'i1', photoURL: null });
    expect(list.find((m) => m.id === 'i7')?.daysLeft).toBeUndefined();
    expect(list.find((m) => m.id === 'u4')?.photoURL).toBeNull();
  });

  it('lists only active users without invitations', () => {
    expect(buildMemberList('o1', users, null, NOW).map((m) => m.id)).toEqual(['u4', 'u1', 'u2']);
  });
});
