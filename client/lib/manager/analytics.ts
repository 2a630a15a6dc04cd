// The trends page's series: the analytics histories as labelled points, cut
// to the weeks with participation, grouped by month, and a two-point fallback
// from the pulse document when the history is too short.
import { getPreviousWeekId } from './week-ids';
import type { HistoryPoint, ManagerAnalytics, ManagerPulse } from './stats-types';

export interface SeriesPoint {
  weekId: string;
  label: string;
  value: number;
}

const MONTHS = ['jan', 'fév', 'mar', 'avr', 'mai', 'jun', 'jul', 'aoû', 'sep', 'oct', 'nov', 'déc'];
const WEEK_ID = /^(\d{4})-W(\d{2})$/;
const MONTH_KEY = /^(\d{4})-(\d{2})$/;

/** Monday of an ISO week in local time. */
function mondayOf(year: number, week: number): Date {
  const jan4 = new Date(year, 0, 4);
  const weekday = jan4.getDay() || 7;
  return new Date(year, 0, 4 - (weekday - 1) + 7 * (week - 1));
}

export function seriesLabel(id: string): string {
  if (!id) return '--';
  const w = WEEK_ID.exec(id);
  if (w) {
    const monday = mondayOf(Number(w[1]), Number(w[2]));
    return `${monday.getDate()} ${MONTHS[monday.getMonth()]}`;
  }
  const m = MONTH_KEY.exec(id);
  if (m && Number(m[2]) >= 1 && Number(m[2]) <= 12) {
    const name = MONTHS[Number(m[2]) - 1];
    return name.charAt(0).toUpperCase() + name.slice(1);
  }
  return id;
}

function toPoints(history: HistoryPoint[] | undefined): SeriesPoint[] {
  return (history ?? []).map((p) => {
    const id = p.weekId ?? p.monthId ?? '';
    return { weekId: id, label: seriesLabel(id), value: p.value ?? 0 };
  });
}

function monthOf(weekId: string): string | null {
  const w = WEEK_ID.exec(weekId);
  if (!w) return null;
  const monday = mondayOf(Number(w[1]), Number(w[2]));
  return `${monday.getFullYear()}-${String(monday.getMonth() + 1).padStart(2, '0')}`;
}

function monthly(points: SeriesPoint[], mode: 'average' | 'sum'): SeriesPoint[] {
  const groups = new Map<string, number[]>();
  for (const p of points) {
    const key = monthOf(p.weekId);
    if (!key) continue;
    const list = groups.get(key) ?? [];
    list.push(p.value);
    groups.set(key, list);
  }
  return [...groups].map(([key, values]) => {
    let value: number;
    if (mode === 'sum') value = values.reduce((a, b) => a + b, 0);
    else {
      const nonZero = values.filter((v) => v !== 0);
      value = nonZero.length
        ? Math.round((nonZero.reduce((a, b) => a + b, 0) / nonZero.length) * 10) / 10
        : 0;
    }
    return { weekId: key, label: seriesLabel(key), value };
  });
}

export type SeriesKey = 'pulse' | 'mood' | 'participation' | 'events' | 'games';

export interface PreparedAnalytics {
  weekly: Record<SeriesKey, SeriesPoint[]>;
  monthly: Record<SeriesKey, SeriesPoint[]>;
  serviceParticipation: NonNullable<ManagerAnalytics['serviceParticipation']>;
}

export function prepareAnalytics(doc: ManagerAnalytics): PreparedAnalytics {
  const participation = toPoints(doc.checkinHistory);
  const firstActive = participation.findIndex((p) => p.value > 0);
  const cut = (points: SeriesPoint[]) => (firstActive > 0 ? points.slice(firstActive) : points);
  const ownCut = (points: SeriesPoint[]) => {
    const first = points.findIndex((p) => p.value !== 0);
    return first < 0 ? [] : points.slice(first);
  };
  const weekly = {
    pulse: cut(toPoints(doc.pulseHistory)),
    mood: cut(toPoints(doc.moodHistory)),
    participation: cut(participation),
    events: ownCut(toPoints(doc.eventsHistory)),
    games: ownCut(toPoints(doc.gamesHistory)),
  };
  return {
    weekly,
    monthly: {
      pulse: monthly(weekly.pulse, 'average'),
      mood: monthly(weekly.mood, 'average'),
      participation: monthly(weekly.participation, 'average'),
      events: monthly(weekly.events, 'sum'),
      games: monthly(weekly.games, 'sum'),
    },
    serviceParticipation: (doc.serviceParticipation ?? []).map((s) => ({
      serviceId: s.serviceId,
      serviceName: s.serviceName,
      rate: s.rate,
      respondents: s.respondents,
      eligibleUsers: s.eligibleUsers,
    })),
  };
}

const FIGURES = {
  pulse: { max: 100, read: (p: ManagerPulse) => [p.pulseScore, p.pulseDelta] },
  mood: { max: 5, read: (p: ManagerPulse) => [p.mood?.global, p.mood?.trend] },
  participation: { max: 100, read: (p: ManagerPulse) => [p.checkin?.rate, p.checkin?.trend] },
} as const;

/** What a chart draws: the weekly history without its running week, else the fallbacks. */
export function chartSeries(
  key: 'pulse' | 'mood' | 'participation',
  prepared: PreparedAnalytics | null,
  pulse: ManagerPulse | null,
  currentWeekId: string,
): SeriesPoint[] {
  const weekly = prepared?.weekly[key] ?? [];
  if (weekly.length >= 2) return weekly.slice(0, -1);
  const months = prepared?.monthly[key] ?? [];
  if (months.length >= 1) return months;
  if (!pulse) return [];
  const [figure, change] = FIGURES[key].read(pulse);
  if (typeof figure !== 'number') return [];
  const before = Math.min(FIGURES[key].max, Math.max(0, figure - (change ?? 0)));
  const previous = getPreviousWeekId(currentWeekId);
  return [
    { weekId: previous, label: seriesLabel(previous), value: before },
    { weekId: currentWeekId, label: seriesLabel(currentWeekId), value: figure },
  ];
}
