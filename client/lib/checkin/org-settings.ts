// What the organisation decides about check-ins and Zidaz: the mood days on
// which the check-in is offered, and the Zidaz limits.
import type { Org } from '@/lib/org/types';

const WORKING_DAYS: readonly number[] = [1, 2, 3, 4, 5];

/** ISO weekdays (1 = Monday … 7 = Sunday): valid ones, once each, ascending; else Monday–Friday. */
export function normalizeMoodDays(value: unknown): number[] {
  if (!Array.isArray(value)) return [...WORKING_DAYS];
  const days = value.filter(
    (d): d is number => typeof d === 'number' && Number.isInteger(d) && d >= 1 && d <= 7,
  );
  if (days.length === 0) return [...WORKING_DAYS];
  return [...new Set(days)].sort((a, b) => a - b);
}

export function getMoodDays(org: Pick<Org, 'settings'> | null | undefined): number[] {
  return normalizeMoodDays(org?.settings?.moodDays);
}

export function isMoodDayToday(days: unknown, now: Date = new Date()): boolean {
  const weekday = now.getDay() || 7;
  return normalizeMoodDays(days).includes(weekday);
}

export interface VoderevuSettings {
  weeklyReward: number;
  giftMin: number;
  giftMax: number;
  maxGiftsPerDay: number;
}

const VODEREVU_DEFAULTS: VoderevuSettings = {
  weeklyReward: 0,
  giftMin: 1,
  giftMax: 100,
  maxGiftsPerDay: 0,
};

export function getVoderevuSettings(
  org: Pick<Org, 'voderevuSettings'> | null | undefined,
): VoderevuSettings {
  const stored = org?.voderevuSettings ?? {};
  const pick = (key: keyof VoderevuSettings) => {
    const value = stored[key];
    return value === undefined || value === null ? VODEREVU_DEFAULTS[key] : (value as number);
  };
  return {
    weeklyReward: pick('weeklyReward'),
    giftMin: pick('giftMin'),
    giftMax: pick('giftMax'),
    maxGiftsPerDay: pick('maxGiftsPerDay'),
  };
}
