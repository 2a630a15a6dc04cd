// What the organisation decides about check-ins and Zidaz: the mood days on
// which the check-in is offered, the Zidaz limits and the rewards paid.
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
  giftMin: number;
  giftMax: number;
  maxGiftsPerDay: number;
}

const VODEREVU_DEFAULTS: VoderevuSettings = {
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
    giftMin: pick('giftMin'),
    giftMax: pick('giftMax'),
    maxGiftsPerDay: pick('maxGiftsPerDay'),
  };
}

/** Zidaz the server pays for a working check-in, an absence and a flash-mood answer. */
export interface RewardSettings {
  checkinReward: number;
  checkinAbsenceReward: number;
  flashMoodReward: number;
}

export const MAX_REWARD = 10_000;

const REWARD_DEFAULTS: RewardSettings = {
  checkinReward: 80,
  checkinAbsenceReward: 20,
  flashMoodReward: 20,
};

/**
 * The rewards as the server pays them: a whole number from 0 to MAX_REWARD,
 * otherwise the default, so the screens never announce another amount.
 */
export function getRewardSettings(
  org: Pick<Org, 'voderevuSettings'> | null | undefined,
): RewardSettings {
  const stored = org?.voderevuSettings ?? {};
  const pick = (key: keyof RewardSettings) => {
    const value = stored[key];
    return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= MAX_REWARD
      ? value
      : REWARD_DEFAULTS[key];
  };
  return {
    checkinReward: pick('checkinReward'),
    checkinAbsenceReward: pick('checkinAbsenceReward'),
    flashMoodReward: pick('flashMoodReward'),
  };
}
