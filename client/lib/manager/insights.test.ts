import { describe, expect, it } from 'vitest';

import { seriesLabel } from './analytics';
import {
  alertDots,
  alertLevel,
  dedupeInsights,
  type EnrichedInsight,
  enrichInsights,
  priorityScore,
  rankInsights,
  servicesToRead,
  summaryBarText,
} from './insights';
import type { ManagerInsight } from './stats-types';

const insight = (
  serviceId: string,
  type: string,
  severity: ManagerInsight['severity'],
  extra: Partial<EnrichedInsight> = {},
): EnrichedInsight => ({
  type,
  severity,
  serviceId,
  serviceName: serviceId,
  period: 'week',
  priorityScore: 0,
  ...extra,
});

describe('priority score', () => {
  it.each([
    [
      'critical, delta −12, 40 members, 4 weeks',
      { severity: 'critical', delta: -12, impactedCount: 40, period: '4weeks' },
      85,
    ],
    ['warning alone', { severity: 'warning' }, 25],
    ['positive delta adds nothing', { severity: 'info', delta: 8 }, 10],
    ['delta and members are capped', { severity: 'success', delta: -50, impactedCount: 100 }, 40],
    [
      'historical adds 15, rounded',
      { severity: 'warning', impactedCount: 3, period: 'historical' },
      42,
    ],
    [
      'never above 100',
      { severity: 'critical', delta: -30, impactedCount: 99, period: 'historical' },
      90,
    ],
  ] as const)('%s', (_name, input, expected) => {
    expect(priorityScore(input)).toBe(expected);
  });

  it('enriches from the weekly document and skips anonymised ones', () => {
    const doc = {
      id: 'w',
      memberCount: 40,
      insights: [
        {
          type: 'burnout_risk',
          severity: 'critical' as const,
          delta: -12,
          period: '4weeks' as const,
        },
      ],
    };
    const [one] = enrichInsights('s1', undefined, doc);
    expect(one).toMatchObject({ serviceName: 'Service', impactedCount: 40, priorityScore: 85 });
    expect(enrichInsights('s1', 'A', { ...doc, isAnonymized: true })).toEqual([]);
    expect(enrichInsights('s1', 'A', null)).toEqual([]);
  });
});

describe('de-duplication along the service tree', () => {
  const services = [
    { id: 'A', parentId: null },
    { id: 'B', parentId: 'A' },
    { id: 'C', parentId: 'B' },
    { id: 'D', parentId: 'C' },
  ];
  const kept = (list: EnrichedInsight[]) =>
    dedupeInsights(list, services).map((i) => `${i.serviceId}:${i.type}:${i.severity}`);

  it.each([
    [
      'the child keeps a shared critical signal; the parent keeps its warning',
      [
        insight('A', 'burnout_risk', 'critical'),
        insight('B', 'burnout_risk', 'critical'),
        insight('A', 'burnout_risk', 'warning'),
      ],
      ['B:burnout_risk:critical', 'A:burnout_risk:warning'],
    ],
    [
      'a grandchild reached through a carrying child also wins',
      [insight('A', 'x', 'warning'), insight('B', 'y', 'info'), insight('C', 'x', 'warning')],
      ['B:y:info', 'C:x:warning'],
    ],
    [
      'a service without insights breaks the chain',
      [insight('B', 'x', 'warning'), insight('D', 'x', 'warning')],
      ['B:x:warning', 'D:x:warning'],
    ],
    [
      'a low mood dimension drops the same team’s mood decline only',
      [
        insight('A', 'mood_decline', 'warning'),
        insight('A', 'mood_category_low', 'warning'),
        insight('D', 'mood_decline', 'warning'),
      ],
      ['A:mood_category_low:warning', 'D:mood_decline:warning'],
    ],
  ])('%s', (_name, list, expected) => {
    expect(kept(list).sort()).toEqual([...expected].sort());
  });

  it('ranks by priority, highest first', () => {
    const ranked = rankInsights([
      insight('A', 'a', 'info', { priorityScore: 10 }),
      insight('A', 'b', 'critical', { priorityScore: 85 }),
      insight('A', 'c', 'warning', { priorityScore: 25 }),
    ]);
    expect(ranked.map((i) => i.type)).toEqual(['b', 'c', 'a']);
  });

  it('reads the scope and its allowed descendants, or every allowed service for Global', () => {
    expect(servicesToRead('A', services, ['A', 'C', 'D'])).toEqual(['A', 'C', 'D']);
    expect(servicesToRead(null, services, ['B', 'C'])).toEqual(['B', 'C']);
  });
});

describe('levels, summary bar and dots', () => {
  it.each([
    ['critical', 3, 'urgent'],
    ['critical', 5, 'urgent'],
    ['critical', 1, 'action'],
    ['warning', 4, 'action'],
    ['warning', 2, 'watch'],
    ['warning', 1, 'info'],
    ['warning', undefined, 'info'],
    ['info', 6, 'info'],
  ] as const)('%s for %s weeks is %s', (severity, weeksAffected, level) => {
    expect(alertLevel({ severity, weeksAffected })).toBe(level);
  });

  it('counts the levels but not a one-week warning', () => {
    expect(
      summaryBarText([
        insight('A', 'a', 'critical', { weeksAffected: 3 }),
        insight('A', 'b', 'critical', { weeksAffected: 4 }),
        insight('B', 'c', 'warning', { weeksAffected: 2 }),
        insight('B', 'd', 'warning', { weeksAffected: 1 }),
      ]),
    ).toBe('2 Urgences · 1 À surveiller');
    expect(summaryBarText([insight('B', 'd', 'warning', { weeksAffected: 1 })])).toBe(
      'Aucune alerte — Tout va bien !',
    );
  });

  it('marks critical services red before amber', () => {
    const dots = alertDots([
      insight('A', 'a', 'warning'),
      insight('A', 'b', 'critical'),
      insight('B', 'c', 'warning'),
      insight('C', 'd', 'success'),
    ]);
    expect([...dots].sort()).toEqual([
      ['A', 'red'],
      ['B', 'amber'],
    ]);
  });
});

describe('series labels', () => {
  it.each([
    ['2025-W02', '6 jan'],
    ['2021-W01', '4 jan'],
    ['2020-W53', '28 déc'],
    ['2025-08', 'Aoû'],
    ['', '--'],
    ['autre', 'autre'],
  ])('%s reads %s', (id, label) => {
    expect(seriesLabel(id)).toBe(label);
  });
});
