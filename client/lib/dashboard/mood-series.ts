// The "Mood" tab's figures: the weekly series of the curve (absences carried
// at the last known level), the dimension series, the current value with its
// change, and the geometry of the hand-drawn curve.
import type { Checkin } from '@/lib/checkin/checkin-service';
import { CATEGORY_KEYS, type CategoryKey, type CheckinStatusValue } from '@/lib/checkin/dimensions';

export interface MoodPoint {
  /** The Monday (UTC) of the week, year-month-day. */
  week: string;
  average: number | null;
  status?: CheckinStatusValue;
}

const DAY_MS = 24 * 60 * 60 * 1000;
const round2 = (n: number) => Math.round(n * 100) / 100;
const isAbsence = (status: CheckinStatusValue | undefined) =>
  status === 'on_leave' || status === 'sick';

function utcMondayKey(date: Date): string {
  const day = Date.UTC(date.getUTCFullYear(), date.getUTCMonth(), date.getUTCDate());
  const weekday = new Date(day).getUTCDay() || 7;
  return new Date(day - (weekday - 1) * DAY_MS).toISOString().slice(0, 10);
}

/** One point per week: its status from the first check-in seen, the mean of its working scores. */
export function globalWeeklySeries(checkins: readonly Checkin[]): MoodPoint[] {
  const groups = new Map<string, { status: CheckinStatusValue; scores: number[] }>();
  for (const c of checkins) {
    const key = utcMondayKey(c.weekStart);
    const status = c.status ?? 'working';
    let group = groups.get(key);
    if (!group) {
      group = { status, scores: [] };
      groups.set(key, group);
    }
    if (status === 'working' && typeof c.score === 'number') {
      group.scores.push(Math.min(5, Math.max(0, c.score)));
    }
  }
  const points: MoodPoint[] = [...groups.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([week, g]) => ({
      week,
      status: g.status,
      average:
        g.scores.length > 0 ? round2(g.scores.reduce((s, v) => s + v, 0) / g.scores.length) : null,
    }));
  // An absence week is drawn at the last level the user gave; never at nothing.
  let lastOwn: number | null = null;
  return points.map((p) => {
    if (p.average !== null) {
      lastOwn = p.average;
      return p;
    }
    return isAbsence(p.status) ? { ...p, average: lastOwn ?? 2.5 } : p;
  });
}

export function currentAndDelta(points: readonly MoodPoint[]): {
  current: number | null;
  previous: number | null;
  delta: number | null;
} {
  const withAverage = points.filter((p) => p.average !== null);
  const current = withAverage.at(-1)?.average ?? null;
  const previous = withAverage.at(-2)?.average ?? null;
  const delta = current !== null && previous !== null ? round2(current - previous) : null;
  return { current, previous, delta };
}

/** Per week (UTC date of its start), the mean of the dimension's answers. */
export function dimensionSeries(checkins: readonly Checkin[], key: CategoryKey): MoodPoint[] {
  const groups = new Map<string, number[]>();
  for (const c of checkins) {
    const value = c.answers?.[key];
    if ((c.status ?? 'working') !== 'working' || typeof value !== 'number') continue;
    const week = c.weekStart.toISOString().slice(0, 10);
    groups.set(week, [...(groups.get(week) ?? []), value]);
  }
  return [...groups.entries()]
    .sort(([a], [b]) => (a < b ? -1 : a > b ? 1 : 0))
    .map(([week, values]) => ({
      week,
      average: values.reduce((s, v) => s + v, 0) / values.length,
    }));
}

export interface DimensionCard {
  key: CategoryKey;
  value: number;
  /** Oldest to newest; null where that check-in has no value for the dimension. */
  bars: Array<number | null>;
}

/** Cards from the latest working answers, with the trend of the last 8 answered check-ins. */
export function dimensionCards(checkins: readonly Checkin[]): DimensionCard[] {
  const answered = checkins.filter((c) => c.answers);
  const reference = answered.find((c) => (c.status ?? 'working') === 'working');
  if (!reference?.answers) return [];
  const recent = answered.slice(0, 8).reverse();
  return CATEGORY_KEYS.filter((key) => typeof reference.answers?.[key] === 'number').map((key) => ({
    key,
    value: reference.answers?.[key] as number,
    bars:
      recent.length > 1
        ? recent.map((c) =>
            typeof c.answers?.[key] === 'number' ? (c.answers[key] as number) : null,
          )
        : [],
  }));
}

export function barColor(value: number): string {
  if (value >= 4) return '#34d399';
  if (value >= 3) return '#fbbf24';
  if (value >= 2) return '#fb923c';
  return '#f87171';
}

// ---- Curve geometry (an 800 × 220 drawing area) ----

export const CURVE_WIDTH = 800;
export const CURVE_HEIGHT = 220;
const LEFT = 30;
const SPAN = 754;
export const CURVE_BOTTOM = 192;

export const curveY = (value: number) => CURVE_BOTTOM - ((value - 1) / 4) * 164;
export const curveX = (i: number, n: number) => LEFT + (n > 1 ? (i / (n - 1)) * SPAN : 0);

/** Cubic segments whose control points sit at each segment's horizontal middle. */
export function curvePath(points: ReadonlyArray<{ x: number; y: number }>): string {
  if (points.length === 0) return '';
  let d = `M ${points[0].x} ${points[0].y}`;
  for (let i = 1; i < points.length; i++) {
    const a = points[i - 1];
    const b = points[i];
    const mid = (a.x + b.x) / 2;
    d += ` C ${mid} ${a.y}, ${mid} ${b.y}, ${b.x} ${b.y}`;
  }
  return d;
}

/** Indices of the points that carry an axis label: every `step`-th one and always the last. */
export function axisLabelIndices(n: number): number[] {
  if (n <= 0) return [];
  const d = Math.min(6, n);
  const step = d > 1 ? Math.max(1, Math.floor((n - 1) / (d - 1))) : 1;
  const out: number[] = [];
  for (let i = 0; i < n; i += step) out.push(i);
  if (out.at(-1) !== n - 1) out.push(n - 1);
  return out;
}

const MONTHS = [
  'jan',
  'fev',
  'mar',
  'avr',
  'mai',
  'juin',
  'juil',
  'aout',
  'sep',
  'oct',
  'nov',
  'dec',
];

/** "2025-03-10" → "10 mar". */
export function axisLabel(week: string): string {
  const [, month, day] = week.split('-').map(Number);
  return `${day} ${MONTHS[month - 1] ?? ''}`;
}

/** A value as the curve and gauge write it: whole numbers without decimals, else one decimal. */
export function formatMoodValue(value: number): string {
  return Number.isInteger(value) ? String(value) : value.toFixed(1);
}
