import { describe, expect, it } from 'vitest';

import type { Checkin } from '@/lib/checkin/checkin-service';

import {
  axisLabel,
  axisLabelIndices,
  currentAndDelta,
  dimensionCards,
  dimensionSeries,
  globalWeeklySeries,
} from './mood-series';

// "2025-03-03:working:3.6" → a check-in of that week (newest first in the input, as read).
function checkins(...rows: string[]): Checkin[] {
  return rows.map((row) => {
    const [week, status, score, answer] = row.split(':');
    const weekStart = new Date(`${week}T00:00:00Z`);
    return {
      id: week,
      weekKey: week,
      weekStart,
      submittedAt: weekStart,
      status: status as Checkin['status'],
      score: score ? Number(score) : undefined,
      answers: answer ? { charge: Number(answer), collaboration: 3 } : undefined,
    };
  });
}

describe('globalWeeklySeries', () => {
  it('carries absences at the last own average and reports the change', () => {
    const points = globalWeeklySeries(
      checkins(
        '2025-03-24:working:4',
        '2025-03-17:sick',
        '2025-03-10:on_leave',
        '2025-03-03:working:3.6',
      ),
    );
    expect(points.map((p) => [p.week, p.average, p.status])).toEqual([
      ['2025-03-03', 3.6, 'working'],
      ['2025-03-10', 3.6, 'on_leave'],
      ['2025-03-17', 3.6, 'sick'],
      ['2025-03-24', 4, 'working'],
    ]);
    expect(currentAndDelta(points)).toEqual({ current: 4, previous: 3.6, delta: 0.4 });
  });

  it('draws a first-ever absence at 2.5 and leaves a scoreless working week empty', () => {
    const points = globalWeeklySeries(checkins('2025-03-10:working', '2025-03-03:on_leave'));
    expect(points.map((p) => p.average)).toEqual([2.5, null]);
    expect(currentAndDelta(points)).toEqual({ current: 2.5, previous: null, delta: null });
  });

  it('groups by UTC Monday, keeps the first status seen and clamps scores', () => {
    const rows = checkins('2025-03-05:working:9', '2025-03-03:working:4');
    expect(globalWeeklySeries(rows)).toEqual([
      { week: '2025-03-03', status: 'working', average: 4.5 },
    ]);
  });
});

describe('dimensionSeries and dimensionCards', () => {
  it('use only working answers, oldest bar first', () => {
    const rows = checkins(
      '2025-03-17:on_leave',
      '2025-03-10:working:4:5',
      '2025-03-03:working:2:2',
    );
    expect(dimensionSeries(rows, 'charge')).toEqual([
      { week: '2025-03-03', average: 2 },
      { week: '2025-03-10', average: 5 },
    ]);
    const [charge, collaboration] = dimensionCards(rows);
    expect(charge).toEqual({ key: 'charge', value: 5, bars: [2, 5] });
    expect(collaboration.key).toBe('collaboration');
    expect(dimensionCards(checkins('2025-03-17:sick'))).toEqual([]);
  });
});

describe('axis labels', () => {
  it.each([
    [1, [0]],
    [7, [0, 1, 2, 3, 4, 5, 6]],
    [12, [0, 2, 4, 6, 8, 10, 11]],
  ])('%i points are labelled at %j', (n, expected) => {
    expect(axisLabelIndices(n)).toEqual(expected);
  });

  it('writes day and unaccented month', () => {
    expect(axisLabel('2025-08-04')).toBe('4 aout');
    expect(axisLabel('2025-02-24')).toBe('24 fev');
  });
});
