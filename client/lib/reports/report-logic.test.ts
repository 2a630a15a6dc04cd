import { describe, expect, it } from 'vitest';

import {
  canGenerateReport,
  generateSharePassword,
  getPulseLabel,
  type ManagerReport,
  moodFigure,
  reportAssessment,
  SHARE_ALPHABET,
  serviceMatrix,
  sha256Hex,
} from './report-logic';

describe('weekly generation limit', () => {
  const end = { periodEnd: '31/12/2025' };
  it.each([
    [new Date(2026, 0, 3, 12), false],
    [new Date(2026, 0, 4, 23, 59), false],
    [new Date(2026, 0, 5, 0, 1), true],
    [new Date(2026, 0, 11, 9), true],
  ])('a report ending 31/12/2025, on %s: %s', (now, allowed) => {
    expect(canGenerateReport(end, now)).toBe(allowed);
  });

  it.each([
    [null, true],
    [{}, true],
    [{ periodEnd: 'fin décembre' }, true],
    [{ periodEnd: '31/02/2026' }, true],
    [{ periodEnd: '14/12' }, false],
    [{ periodEnd: '12/12' }, true],
  ])('newest report %j allows generation on 16/12/2026: %s', (newest, allowed) => {
    expect(canGenerateReport(newest, new Date(2026, 11, 16, 9))).toBe(allowed);
  });
});

describe('written assessment', () => {
  const report = (summary: ManagerReport['summary'], extra: Partial<ManagerReport> = {}) =>
    ({ id: 'r', summary, ...extra }) as ManagerReport;
  const base = {
    healthScore: 80,
    healthScoreDelta: 0,
    participation: 75,
    activeMembers: 30,
    totalMembers: 40,
  };

  it('praises a healthy organisation', () => {
    const text = reportAssessment(
      report(base, { highlights: [{ title: 'a' }, { title: 'b' }] }),
      'manager',
    );
    expect(text).toContain("témoigne d'un fort engagement");
    expect(text).toContain('2 points positifs identifiés cette période. ');
    expect(reportAssessment(report(base), 'public')).toBe(
      "L'organisation affiche un excellent niveau de bien-être (80/100). Participation de 75%. Aucune alerte critique. Situation favorable.",
    );
  });

  it('describes a middling organisation with its direction', () => {
    const r = report(
      { ...base, healthScoreDelta: -1 },
      {
        weeklyData: [{ healthScore: 70 }, { healthScore: 80 }],
        alerts: [{ severity: 'critical' }, { severity: 'critical' }],
      },
    );
    expect(reportAssessment(r, 'manager')).toBe(
      'Le score santé de 80/100 (-1 pts) reflète une situation en amélioration. 2 alertes critiques nécessitent une attention particulière. Avec 75% de participation et 30/40 collaborateurs actifs, les données sont suffisamment représentatives pour orienter les décisions.',
    );
    expect(reportAssessment(r, 'public')).toBe(
      'Score santé de 80/100 (-1 pts) — situation en amélioration. 2 alerte(s) critique(s). Participation: 75%.',
    );
  });

  it('warns about a poor organisation, saying when it is falling', () => {
    const low = { ...base, healthScore: 49, healthScoreDelta: -4, participation: 40 };
    const falling = report(low, {
      weeklyData: [{ healthScore: 60 }, { healthScore: 49 }],
      alerts: [{ severity: 'critical' }, { severity: 'warning' }, { severity: 'warning' }],
    });
    expect(reportAssessment(falling, 'manager')).toBe(
      "Attention : le score santé de 49/100 (-4 pts) signale une situation préoccupante qui se dégrade. 1 alerte critique et 2 points de vigilance identifiés. La participation de 40% est insuffisante pour garantir la fiabilité des indicateurs. Un plan d'action rapide est recommandé avec des entretiens ciblés sur les services en difficulté.",
    );
    const stable = report(low, { weeklyData: [{ healthScore: 50 }, { healthScore: 49 }] });
    expect(reportAssessment(stable, 'manager')).toContain('préoccupante. 0 alerte critique');
  });
});

describe('figures', () => {
  it.each([
    [85, 'excellent'],
    [84, 'good'],
    [40, 'warning'],
    [39, 'critical'],
  ])('getPulseLabel(%s) is %s', (score, label) => {
    expect(getPulseLabel(score)).toBe(label);
  });

  it('averages the mood, with "--" for nothing', () => {
    expect(moodFigure([{ moodGlobal: 3.5 }, {}, { moodGlobal: 4 }])).toBe('2.5');
    expect(moodFigure([])).toBe('--');
    expect(moodFigure([{ moodGlobal: 0 }])).toBe('--');
  });

  it('shows a child service only under its parent', () => {
    const rows = serviceMatrix([
      { serviceId: 'a', serviceName: 'A', healthScore: 70, childrenIds: ['c', 'ghost'] },
      { serviceId: 'b', serviceName: 'B', healthScore: 40 },
      { serviceId: 'c', serviceName: 'C', healthScore: 20 },
    ]);
    expect(rows.map((r) => `${r.service.serviceId}${r.depth}`)).toEqual(['b0', 'a0', 'c1']);
  });
});

describe('share password', () => {
  it('draws six characters of the alphabet, never I, O, 0 or 1', () => {
    expect(SHARE_ALPHABET).toHaveLength(32);
    expect(SHARE_ALPHABET).not.toMatch(/[IO01]/);
    for (let i = 0; i < 200; i++) expect(generateSharePassword()).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    const fill = (v: number) => (b: Uint8Array<ArrayBuffer>) => void b.fill(v);
    expect(generateSharePassword(fill(0))).toBe('AAAAAA');
    expect(generateSharePassword(fill(255))).toBe('999999');
  });

  it('hashes the password as lower-case SHA-256 hex', async () => {
    expect(await sha256Hex('ABC234')).toMatch(/^[0-9a-f]{64}$/);
    expect(await sha256Hex('abc')).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
  });
});
