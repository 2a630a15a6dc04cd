// The ISO week a moment belongs to, taken from the user's local calendar date:
// a check-in made at 00:30 on a Monday belongs to that Monday's week wherever
// the user is, while the stored instants stay in UTC.

export interface WeekInfo {
  weekKey: string;
  year: number;
  week: number;
  /** Monday 00:00:00.000 UTC of the week. */
  weekStart: Date;
  /** Sunday 23:59:59.999 UTC of the week. */
  weekEnd: Date;
}

const DAY_MS = 24 * 60 * 60 * 1000;

export function getWeekInfo(date: Date = new Date()): WeekInfo {
  const d = Date.UTC(date.getFullYear(), date.getMonth(), date.getDate());
  const weekday = new Date(d).getUTCDay() || 7;
  const thursday = new Date(d + (4 - weekday) * DAY_MS);
  const year = thursday.getUTCFullYear();
  const dayOfYear = (thursday.getTime() - Date.UTC(year, 0, 1)) / DAY_MS;
  const week = Math.ceil((dayOfYear + 1) / 7);
  const weekStart = new Date(d - (weekday - 1) * DAY_MS);
  const weekEnd = new Date(weekStart.getTime() + 7 * DAY_MS - 1);
  return { weekKey: `${year}-W${String(week).padStart(2, '0')}`, year, week, weekStart, weekEnd };
}

const WEEK_KEY = /^(\d{4})-W(\d{2})$/;

/** "2025-W06" → "Semaine 6, 2025"; any other text comes back unchanged. */
export function formatWeekKey(weekKey: string): string {
  const match = WEEK_KEY.exec(weekKey);
  if (!match) return weekKey;
  return `Semaine ${Number(match[2])}, ${match[1]}`;
}
