// What the reward celebration says and when it may show.
import type { PendingCelebration } from './wallet';

export const REWARD_REASON_LABELS: Record<string, string> = {
  checkin: 'Check-in hebdomadaire',
  gift: 'Cadeau reçu',
  blindtest_win: 'Victoire BlindTest',
  event_reward: 'Récompense événement',
  bonus: 'Bonus',
  teamgift: 'Cagnotte reçue',
  challenge_win: 'Victoire Défi 1v1',
  flashmood: 'FlashMood',
  leaderboard: 'Classement mensuel',
};

const GENERIC = 'Récompense';

/** A pending reward worth showing: only a positive amount counts. */
export function celebrationToShow(
  pending: PendingCelebration | null | undefined,
): PendingCelebration | null {
  return pending && typeof pending.amount === 'number' && pending.amount > 0 ? pending : null;
}

export function celebrationReason(pending: PendingCelebration): string {
  if (pending.details) return pending.details;
  const sources = pending.sources ?? [];
  if (sources.length === 0) return GENERIC;
  if (sources.length === 1) return REWARD_REASON_LABELS[sources[0]] ?? GENERIC;
  const labels = [...new Set(sources.map((s) => REWARD_REASON_LABELS[s] ?? s))];
  return labels.join(' + ');
}
