// Week ids of the statistics documents: the ISO week of the local calendar
// date, "{YYYY}-W{ww}", the same key the check-ins carry.
import { getWeekInfo } from '@/lib/checkin/week';

const WEEK_ID = /^(\d{4})-W(\d{2})$/;
const DAY_MS = 24 * 60 * 60 * 1000;

const SHORT_MONTHS = [
  'janv.',
  'févr.',
  'mars',
  'avr.',
  'mai',
  'juin',
  'juil.',
  'août',
  'sept.',
  'oct.',
  'nov.',
  'déc.',
] as const;

function parse(weekId: string): { year: number; week: number } | null {
  const match = WEEK_ID.exec(weekId);
  if (!match) return null;
  const week = Number(match[2]);
  if (week < 1 || week > 53) return null;
  return { year: Number(match[1]), week };
}

export function getCurrentWeekId(now: Date = new Date()): string {
  return getWeekInfo(now).weekKey;
}

/** The week before; week 1 steps back to the last ISO week of the year before (52 or 53). */
export function getPreviousWeekId(weekId: string): string {
  const parsed = parse(weekId);
  if (!parsed) return weekId;
  if (parsed.week > 1) return `${parsed.year}-W${String(parsed.week - 1).padStart(2, '0')}`;
  // 28 December always lies in the last ISO week of its year.
  return getWeekInfo(new Date(parsed.year - 1, 11, 28)).weekKey;
}

/** Monday and Sunday of the week as UTC dates; null for a malformed id. */
export function getWeekDateRange(weekId: string): { start: Date; end: Date } | null {
  const parsed = parse(weekId);
  if (!parsed) return null;
  const jan4 = Date.UTC(parsed.year, 0, 4);
  const jan4Weekday = new Date(jan4).getUTCDay() || 7;
  const firstMonday = jan4 - (jan4Weekday - 1) * DAY_MS;
  const start = new Date(firstMonday + 7 * (parsed.week - 1) * DAY_MS);
  return { start, end: new Date(start.getTime() + 6 * DAY_MS) };
}

/** "2025-W05" → "Semaine 5, 2025"; a malformed id comes back unchanged. */
export function formatWeekLabel(weekId: string): string {
  const parsed = parse(weekId);
  if (!parsed) return weekId;
  return `Semaine ${parsed.week}, ${parsed.year}`;
}

/** "3 mars": day and abbreviated month of a UTC date. */
export function formatShortDay(date: Date): string {
  return `${date.getUTCDate()} ${SHORT_MONTHS[date.getUTCMonth()]}`;
}

/** "{start} — {end}" of a week, or the empty text for a malformed id. */
export function formatWeekRange(weekId: string): string {
  const range = getWeekDateRange(weekId);
  return range ? `${formatShortDay(range.start)} — ${formatShortDay(range.end)}` : '';
}
