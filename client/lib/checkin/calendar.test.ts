import { afterEach, beforeEach, describe, expect, it } from 'vitest';

import {
  getMoodDays,
  getRewardSettings,
  getVoderevuSettings,
  isMoodDayToday,
} from './org-settings';
import { formatWeekKey, getWeekInfo } from './week';

// Week keys follow the local calendar: each case pins the zone it is about.
let savedZone: string | undefined;
beforeEach(() => {
  savedZone = process.env.TZ;
});
afterEach(() => {
  process.env.TZ = savedZone;
});

describe('getWeekInfo', () => {
  it.each([
    ['Sunday 3 Jan 2021', 2021, 0, 3, '2020-W53', '2020-12-28'],
    ['Monday 30 Dec 2024', 2024, 11, 30, '2025-W01', '2024-12-30'],
    ['Friday 1 Jan 2027', 2027, 0, 1, '2026-W53', '2026-12-28'],
    ['Thursday 6 Feb 2025', 2025, 1, 6, '2025-W06', '2025-02-03'],
  ])('%s is in %s', (_name, y, m, d, key, monday) => {
    process.env.TZ = 'America/New_York';
    const info = getWeekInfo(new Date(y, m, d, 23, 30));
    expect(info.weekKey).toBe(key);
    expect(info.weekStart.toISOString()).toBe(`${monday}T00:00:00.000Z`);
    expect(info.weekEnd.getTime() - info.weekStart.getTime()).toBe(7 * 86_400_000 - 1);
  });

  it('takes the local date: Monday 00:30 in Paris is already the new week', () => {
    process.env.TZ = 'Europe/Paris';
    // Sunday 23:30 UTC is Monday 00:30 in Paris (winter time).
    const instant = new Date(Date.UTC(2025, 0, 5, 23, 30));
    expect(instant.getUTCDay()).toBe(0);
    expect(getWeekInfo(instant).weekKey).toBe('2025-W02');
    process.env.TZ = 'UTC';
    expect(getWeekInfo(instant).weekKey).toBe('2025-W01');
  });
});

describe('formatWeekKey', () => {
  it('labels week keys and passes anything else through', () => {
    expect(formatWeekKey('2025-W06')).toBe('Semaine 6, 2025');
    expect(formatWeekKey('2026-W53')).toBe('Semaine 53, 2026');
    for (const other of ['2025-W6', '2025W06', 'x2025-W06', '']) {
      expect(formatWeekKey(other)).toBe(other);
    }
  });
});

describe('mood days', () => {
  it.each([
    [undefined, [1, 2, 3, 4, 5]],
    ['1,2', [1, 2, 3, 4, 5]],
    [
      [0, 8, '3'],
      [1, 2, 3, 4, 5],
    ],
    [
      [5, 1, 5],
      [1, 5],
    ],
    [
      [7, 6, 2.5],
      [6, 7],
    ],
  ])('%j normalises to %j', (moodDays, expected) => {
    expect(getMoodDays({ settings: { moodDays: moodDays as number[] } })).toEqual(expected);
  });

  it('counts Sunday as 7 and uses the local weekday', () => {
    process.env.TZ = 'Asia/Tokyo';
    const sunday = new Date(2025, 0, 5, 10);
    expect(isMoodDayToday([7], sunday)).toBe(true);
    expect(isMoodDayToday([0], sunday)).toBe(false);
    expect(isMoodDayToday(undefined, sunday)).toBe(false);
    expect(getMoodDays(null)).toEqual([1, 2, 3, 4, 5]);
  });
});

describe('getVoderevuSettings', () => {
  it('fills absent and null fields with their defaults', () => {
    expect(getVoderevuSettings({})).toEqual({
      giftMin: 1,
      giftMax: 100,
      maxGiftsPerDay: 0,
    });
    expect(
      getVoderevuSettings({ voderevuSettings: { giftMax: 50, giftMin: null, maxGiftsPerDay: 3 } }),
    ).toEqual({ giftMin: 1, giftMax: 50, maxGiftsPerDay: 3 });
  });
});

describe('getRewardSettings', () => {
  it('reads the amounts the server pays, with its defaults and bounds', () => {
    expect(getRewardSettings(null)).toEqual({
      checkinReward: 80,
      checkinAbsenceReward: 20,
      flashMoodReward: 20,
    });
    expect(
      getRewardSettings({
        voderevuSettings: { checkinReward: 0, checkinAbsenceReward: 10_000, flashMoodReward: 35 },
      }),
    ).toEqual({ checkinReward: 0, checkinAbsenceReward: 10_000, flashMoodReward: 35 });
    // What the server would not pay is not announced either: its default is.
    expect(
      getRewardSettings({
        voderevuSettings: { checkinReward: -5, checkinAbsenceReward: 10_001, flashMoodReward: 2.5 },
      }),
    ).toEqual({ checkinReward: 80, checkinAbsenceReward: 20, flashMoodReward: 20 });
    expect(getRewardSettings({ voderevuSettings: { checkinReward: '120' } }).checkinReward).toBe(
      80,
    );
  });
});
