// The personal pulse: the engagement snapshot the backend writes each night,
// the six levels it names, and the active-day counter of the regularity card.
import { toDateOrNull } from '@/lib/time-values';

export interface EngagementSnapshot {
  moodScore: number;
  previousScore?: number;
  level: string;
  regularityGate?: string;
  recentActions?: Array<{ at: unknown; [field: string]: unknown }>;
}

export type MoodLevelId = 'starter' | 'explorer' | 'engaged' | 'consistent' | 'driver' | 'leader';

export interface MoodLevel {
  id: MoodLevelId;
  label: string;
  range: readonly [number, number];
  color: string;
  description: string;
}

export const MOOD_LEVELS: readonly MoodLevel[] = [
  {
    id: 'starter',
    label: 'Starter',
    range: [0, 19],
    color: '#94A3B8',
    description: 'Vous faites vos premiers pas sur Tessiv.',
  },
  {
    id: 'explorer',
    label: 'Explorer',
    range: [20, 39],
    color: '#60A5FA',
    description: 'Vous découvrez les fonctionnalités et prenez vos marques.',
  },
  {
    id: 'engaged',
    label: 'Engaged',
    range: [40, 59],
    color: '#A78BFA',
    description: 'Vous participez et contribuez régulièrement.',
  },
  {
    id: 'consistent',
    label: 'Consistent',
    range: [60, 74],
    color: '#34D399',
    description: 'Votre engagement est régulier et fiable.',
  },
  {
    id: 'driver',
    label: 'Driver',
    range: [75, 89],
    color: '#F59E0B',
    description: 'Vous faites bouger la dynamique collective.',
  },
  {
    id: 'leader',
    label: 'Leader',
    range: [90, 100],
    color: '#FBBF24',
    description: 'Vous inspirez et engagez les autres.',
  },
];

/** The level with this id; an unknown id reads as the first level. */
export function levelById(id: string | null | undefined): MoodLevel {
  return MOOD_LEVELS.find((l) => l.id === id) ?? MOOD_LEVELS[0];
}

const DAY_MS = 24 * 60 * 60 * 1000;

/** Distinct UTC calendar days among the actions of the last `days` × 24 hours. */
export function countActiveDaysInWindow(
  actions: ReadonlyArray<{ at: unknown }> | null | undefined,
  days: number,
  now: Date = new Date(),
): number {
  const since = now.getTime() - days * DAY_MS;
  const seen = new Set<string>();
  for (const action of actions ?? []) {
    const at = toDateOrNull(action?.at);
    if (!at || at.getTime() < since) continue;
    seen.add(at.toISOString().slice(0, 10));
  }
  return seen.size;
}

/** The score's change since the previous computation, rounded. */
export function dailyChange(snapshot: Pick<EngagementSnapshot, 'moodScore' | 'previousScore'>) {
  return Math.round(snapshot.moodScore - (snapshot.previousScore ?? snapshot.moodScore));
}
