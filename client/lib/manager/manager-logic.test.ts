import { describe, expect, it } from 'vitest';

import type { ServiceNode } from '@/lib/org/types';

import { absenceSummary, dimensionLines, pulseThresholdNote, thresholdTone } from './live-view';
import { scopeEntries } from './scope-tree';
import type { ManagerWeeklyStats } from './stats-types';
import { buildTeamRows, historyDelta, type ServiceFigures } from './team-details';

const weekly = (fields: Partial<ManagerWeeklyStats>): ManagerWeeklyStats => ({
  id: 'weekly_global_2026-W10',
  ...fields,
});

describe('live view thresholds', () => {
  it.each([
    [50, 'success', '✓ Au-dessus du seuil médian (50)'],
    [49.6, 'warning', '⚠ En dessous du seuil médian (50)'],
    [0, 'warning', '⚠ En dessous du seuil médian (50)'],
  ] as const)('a Pulse score of %s reads %s', (score, tone, text) => {
    expect(pulseThresholdNote(score)).toEqual({ tone, text });
  });

  it('says nothing about an unknown score', () => {
    expect(pulseThresholdNote(undefined)).toBeNull();
    expect(pulseThresholdNote(null)).toBeNull();
  });

  it.each([
    [3.0, 3, 'success'],
    [2.99, 3, 'warning'],
    [50, 50, 'success'],
    [49.9, 50, 'warning'],
  ] as const)('colours %s against %s as %s', (value, threshold, tone) => {
    expect(thresholdTone(value, threshold)).toBe(tone);
  });

  it('draws a dimension in red below 2.5 only, missing ones at 0', () => {
    const lines = dimensionLines(
      weekly({
        mood: {
          categories: {
            charge: { average: 2.49, trend: -0.2 },
            collaboration: { average: 2.5, trend: 0 },
          },
        },
      }),
    );
    expect(lines.map((l) => [l.key, l.average, l.low])).toEqual([
      ['charge', 2.49, true],
      ['collaboration', 2.5, false],
      ['management', 0, true],
      ['engagement', 0, true],
      ['clarteAutonomie', 0, true],
    ]);
    expect(dimensionLines(weekly({}))).toEqual([]);
  });

  it('splits absences only from the anonymity threshold on', () => {
    const absences = (total: number, threshold?: number) =>
      absenceSummary(
        weekly({
          anonymityThreshold: threshold,
          checkin: { absences: { total, onLeave: total - 1, sick: 1 } },
        }),
      );
    expect(absences(3)).toEqual({ kind: 'total', text: '3 absents' });
    expect(absences(1)).toEqual({ kind: 'total', text: '1 absent' });
    expect(absences(5)).toEqual({ kind: 'split', onLeave: '4 en congé', sick: '1 en arrêt' });
    expect(absences(6, 7)).toEqual({ kind: 'total', text: '6 absents' });
    expect(absences(0)).toEqual({ kind: 'none' });
  });
});

const node = (id: string, children: ServiceNode[] = [], parentId: string | null = null) => ({
  id,
  name: id.toUpperCase(),
  parentId,
  children,
});

describe('scope selector tree', () => {
  // a > b > c > d ; e > f
  const tree: ServiceNode[] = [
    node('a', [node('b', [node('c', [node('d', [], 'c')], 'b')], 'a')]),
    node('e', [node('f', [], 'e')]),
  ];
  const shape = (allowed: string[]) => {
    const walk = (entries: ReturnType<typeof scopeEntries>): unknown[] =>
      entries.map((e) => [e.id, e.allowed, ...(e.children.length ? [walk(e.children)] : [])]);
    return walk(scopeEntries(tree, allowed));
  };

  it('lists the ancestors that lead to an allowed service, and hides the rest', () => {
    expect(shape(['c', 'd'])).toEqual([['a', false, [['b', false, [['c', true, [['d', true]]]]]]]]);
    expect(shape(['f'])).toEqual([['e', false, [['f', true]]]]);
  });

  it('does not reach a service three levels down through unlisted ancestors', () => {
    expect(shape(['d'])).toEqual([]);
  });
});

describe('team details rows', () => {
  const services = [
    { id: 'ops', name: 'Opérations', parentId: null },
    { id: 'prod', name: 'Production', parentId: 'ops' },
    { id: 'log', name: 'Logistique', parentId: 'ops' },
    { id: 'quai', name: 'Quai', parentId: 'log' },
    { id: 'nuit', name: 'Équipe de nuit', parentId: 'quai' },
  ];
  const allowed = services.map((s) => s.id);
  const user = (primaryServiceId: string, role = 'employee') => ({
    displayName: '',
    photoURL: null,
    serviceIds: [primaryServiceId],
    primaryServiceId,
    role,
    isManager: false,
  });
  const users = {
    u1: user('prod'),
    u2: user('prod', 'manager'),
    u3: user('quai'),
    u4: user('nuit'),
    u5: user('log'),
  };
  const figures = new Map<string, ServiceFigures>([
    [
      'prod',
      {
        pulse: { id: 'pulse_prod', pulseScore: 64.6, pulseDelta: 9 },
        analytics: {
          id: 'analytics_prod',
          pulseHistory: [
            { weekId: '2026-W09', value: 61 },
            { weekId: '2026-W10', value: 64.6 },
          ],
        },
      },
    ],
    ['log', { pulse: { id: 'pulse_log', isAnonymized: true, pulseScore: 70 }, analytics: null }],
  ]);

  it('leaves the scope out, counts members below and indents by depth', () => {
    const rows = buildTeamRows('pulse', 'ops', services, allowed, users, figures);
    expect(rows.map((r) => [r.serviceName, r.level, r.memberCount, r.managerCount])).toEqual([
      ['Logistique', 0, 3, 0],
      ['Quai', 1, 2, 0],
      ['Équipe de nuit', 2, 1, 0],
      ['Production', 0, 2, 1],
    ]);
  });

  it('takes the pulse change from the history and keeps anonymised rows without figures', () => {
    const rows = buildTeamRows('pulse', 'ops', services, allowed, users, figures);
    const prod = rows.find((r) => r.serviceId === 'prod');
    expect([prod?.value, prod?.delta, prod?.hasNoData]).toEqual([64.6, 4, false]);
    const log = rows.find((r) => r.serviceId === 'log');
    expect([log?.isAnonymized, log?.hasNoData]).toEqual([true, false]);
    expect(rows.find((r) => r.serviceId === 'quai')?.hasNoData).toBe(true);
    expect(historyDelta({ id: 'x', pulseHistory: [{ value: 61 }, { value: null }] })).toBeNull();
  });

  it('lists top services at level 0 under the global scope', () => {
    const rows = buildTeamRows('mood', null, services, allowed, users, figures);
    expect(rows.find((r) => r.serviceId === 'ops')?.level).toBe(0);
    expect(rows.find((r) => r.serviceId === 'nuit')?.level).toBe(3);
  });
});
