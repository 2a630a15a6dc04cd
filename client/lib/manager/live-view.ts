// What the weekly live view says about its figures. The figures are the
// backend's; these rules only round, compare with the fixed thresholds and
// pick the words. Nothing here may run on an anonymised document.
import { CATEGORY_KEYS, CATEGORY_LABELS } from '@/lib/checkin/dimensions';
import { plural } from '@/lib/format';

import { KPI_THRESHOLDS, managerCategory } from './kpi-catalogue';
import { anonymityThresholdOf, type ManagerInsight, type ManagerWeeklyStats } from './stats-types';

export type Tone = 'success' | 'warning' | 'danger' | 'neutral';

export function isNumber(value: unknown): value is number {
  return typeof value === 'number' && Number.isFinite(value);
}

/** Reaching the threshold counts as passing it. */
export function thresholdTone(value: number, threshold: number): 'success' | 'warning' {
  return value >= threshold ? 'success' : 'warning';
}

/** "+1.5", "-0.3", "0.0": the sign "+" only for positive values. */
export function signedOneDecimal(value: number): string {
  return `${value > 0 ? '+' : ''}${value.toFixed(1)}`;
}

/** The note under the Pulse score, or null while the score is unknown. */
export function pulseThresholdNote(
  score: number | null | undefined,
): { tone: 'success' | 'warning'; text: string } | null {
  if (!isNumber(score)) return null;
  const threshold = KPI_THRESHOLDS.pulse.value;
  return score >= threshold
    ? { tone: 'success', text: `✓ Au-dessus du seuil médian (${threshold})` }
    : { tone: 'warning', text: `⚠ En dessous du seuil médian (${threshold})` };
}

/** The ring fills to the score over 100, clamped to an empty or full ring. */
export function pulseRingFraction(score: number | null | undefined): number {
  return isNumber(score) ? Math.min(100, Math.max(0, score)) / 100 : 0;
}

export type AbsenceSummary =
  | { kind: 'none' }
  | { kind: 'total'; text: string }
  | { kind: 'split'; onLeave: string | null; sick: string | null };

/** Leave and sickness are told apart only from the anonymity threshold on. */
export function absenceSummary(stats: ManagerWeeklyStats | null): AbsenceSummary {
  const absences = stats?.checkin?.absences;
  const total = absences?.total ?? 0;
  if (!isNumber(total) || total <= 0) return { kind: 'none' };
  if (total < anonymityThresholdOf(stats)) {
    return { kind: 'total', text: plural(total, 'absent') };
  }
  const onLeave = absences?.onLeave ?? 0;
  const sick = absences?.sick ?? 0;
  return {
    kind: 'split',
    onLeave: onLeave > 0 ? `${onLeave} en congé` : null,
    sick: sick > 0 ? `${sick} en arrêt` : null,
  };
}

export interface DimensionLine {
  key: string;
  label: string;
  average: number;
  trend: number;
  color: string;
  low: boolean;
}

/** One line per check-in dimension, in their fixed order; missing ones count as 0. */
export function dimensionLines(stats: ManagerWeeklyStats | null): DimensionLine[] {
  const categories = stats?.mood?.categories;
  if (!categories) return [];
  return CATEGORY_KEYS.map((key) => {
    const entry = categories[key];
    const average = isNumber(entry?.average) ? entry.average : 0;
    return {
      key,
      label: CATEGORY_LABELS[key] ?? key,
      average,
      trend: isNumber(entry?.trend) ? entry.trend : 0,
      color: managerCategory[key],
      low: average < KPI_THRESHOLDS.moodDimension.value,
    };
  });
}

/** The week's activity, one line per kind that happened. */
export function activityLines(stats: ManagerWeeklyStats | null): string[] {
  const lines: string[] = [];
  const events = stats?.events;
  const games = stats?.games;
  const challenges = stats?.challenges;
  if (events?.count) {
    lines.push(
      `${plural(events.count, 'événement')} (${plural(events.totalParticipants ?? 0, 'participant')})`,
    );
  }
  if (games?.count) {
    lines.push(
      `${plural(games.count, 'jeu', 'jeux')} (${plural(games.totalParticipants ?? 0, 'joueur')})`,
    );
  }
  if (challenges?.count) {
    lines.push(
      `${plural(challenges.count, 'défi')} (${plural(challenges.uniquePlayers ?? 0, 'participant')})`,
    );
  }
  return lines;
}

/** Critical and warning signals need attention; everything else is good news. */
export function splitInsights(insights: readonly ManagerInsight[] | undefined): {
  attention: ManagerInsight[];
  positive: ManagerInsight[];
} {
  const list = insights ?? [];
  return {
    attention: list.filter((i) => i.severity === 'critical' || i.severity === 'warning'),
    positive: list.filter((i) => i.severity !== 'critical' && i.severity !== 'warning'),
  };
}
