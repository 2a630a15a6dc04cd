// How a flash mood's counters read on the manager's history cards. The
// counters are kept by the backend; these rules only turn them into
// percentages, tones and the time left.
import { type FlashMood, isOpenForAnswers } from '@/lib/flashmood/flashmood-service';
import { toDateOrNull } from '@/lib/time-values';

export type ResultTone = 'success' | 'warning' | 'danger';

export interface YesNoResult {
  kind: 'yes_no';
  headline: number;
  tone: ResultTone;
  yes: number;
  no: number;
}

export interface RatingResult {
  kind: 'rating';
  average: string;
  tone: ResultTone;
}

const n = (v: number | undefined) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

export interface HiddenResult {
  kind: 'hidden';
  threshold: number;
}

/**
 * Results once somebody answered; null before. While fewer people answered than the
 * organisation's anonymity threshold the server keeps the split to itself.
 */
export function flashMoodResult(mood: FlashMood): YesNoResult | RatingResult | HiddenResult | null {
  if (n(mood.responseCount) <= 0) return null;
  if (mood.resultsHidden) return { kind: 'hidden', threshold: n(mood.anonymityThreshold) || 5 };
  if (mood.questionType === 'rating') {
    const count = n(mood.ratingCount);
    const average = count > 0 ? n(mood.ratingSum) / count : 0;
    return {
      kind: 'rating',
      average: average.toFixed(1),
      tone: average >= 3.5 ? 'success' : average >= 2.5 ? 'warning' : 'danger',
    };
  }
  const total = n(mood.yesCount) + n(mood.noCount) + n(mood.noOpinionCount);
  const base = total === 0 ? 1 : total;
  const headline = Math.round((n(mood.yesCount) / base) * 100);
  return {
    kind: 'yes_no',
    headline,
    tone: headline >= 50 ? 'success' : 'danger',
    yes: Math.round((n(mood.yesCount) / base) * 100),
    no: Math.round((n(mood.noCount) / base) * 100),
  };
}

export interface Participation {
  percent: number;
  /** Bar width, stopping at a full bar. */
  bar: number;
  /** People still to answer, when a reminder is worth offering. */
  pending: number | null;
}

export function flashMoodParticipation(mood: FlashMood, now: Date): Participation {
  const target = n(mood.targetCount);
  const responses = n(mood.responseCount);
  const percent = target === 0 ? 0 : Math.round((responses / target) * 100);
  const waiting = target - responses;
  // Nobody to remind when the audience is unknown or everybody answered.
  const remindable = isOpenForAnswers(mood, now) && percent < 80 && waiting > 0;
  return { percent, bar: Math.min(100, percent), pending: remindable ? waiting : null };
}

/** "2j 3h" from a day on, "5h07" under a day, "12 min" under an hour. */
export function formatTimeLeft(expiresAt: unknown, now: Date): string {
  const end = toDateOrNull(expiresAt);
  const minutes = end ? Math.max(0, Math.floor((end.getTime() - now.getTime()) / 60_000)) : 0;
  const hours = Math.floor(minutes / 60);
  if (hours >= 24) return `${Math.floor(hours / 24)}j ${hours % 24}h`;
  if (hours >= 1) return `${hours}h${String(minutes % 60).padStart(2, '0')}`;
  return `${minutes} min`;
}
