import { describe, expect, it } from 'vitest';

import {
  formatWeekLabel,
  formatWeekRange,
  getCurrentWeekId,
  getPreviousWeekId,
  getWeekDateRange,
} from './week-ids';

describe('week ids', () => {
  it.each([
    ['2026-W01', '2025-W52'], // 31 December 2025 already belongs to week 1 of 2026
    ['2027-W01', '2026-W53'],
    ['2021-W01', '2020-W53'],
    ['2026-W10', '2026-W09'],
    ['abc', 'abc'],
    ['2026-W1', '2026-W1'],
  ])('the week before %s is %s', (weekId, previous) => {
    expect(getPreviousWeekId(weekId)).toBe(previous);
  });

  it('takes the current week from the local calendar date', () => {
    expect(getCurrentWeekId(new Date(2025, 11, 31, 23, 30))).toBe('2026-W01');
    expect(getCurrentWeekId(new Date(2027, 0, 3, 0, 10))).toBe('2026-W53');
  });

  it.each([
    ['2026-W01', '2025-12-29', '2026-01-04'],
    ['2026-W53', '2026-12-28', '2027-01-03'],
    ['2025-W05', '2025-01-27', '2025-02-02'],
  ])('dates %s from Monday to Sunday', (weekId, start, end) => {
    const range = getWeekDateRange(weekId);
    expect(range?.start.toISOString().slice(0, 10)).toBe(start);
    expect(range?.end.toISOString().slice(0, 10)).toBe(end);
  });

  it('labels weeks and leaves malformed ids alone', () => {
    expect(formatWeekLabel('2025-W05')).toBe('Semaine 5, 2025');
    expect(formatWeekLabel('abc')).toBe('abc');
    expect(getWeekDateRange('2025-W54')).toBeNull();
    expect(formatWeekRange('2026-W01')).toBe('29 déc. — 4 janv.');
  });
});
