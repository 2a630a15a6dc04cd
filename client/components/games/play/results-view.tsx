import { LeaderboardTable } from '@/components/games/leaderboard-table';
import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';
import type { LeaderboardEntry } from '@/lib/games/blindtest';

import { PlayCard } from './play-card';

function rankTitle(rank: number): string {
  if (rank === 1) return 'Victoire !';
  return rank <= 3 ? `${rank}e place !` : `${rank}e place`;
}

/** The final results: the player's place and payout, everybody's scores and the rule. */
export function ResultsView({
  ready,
  kind,
  theme,
  color,
  leaderboard,
  payouts,
  uid,
  playerCount,
  questionCount,
  onClose,
}: {
  /** False while the full ranking loads or the payouts are not final. */
  ready: boolean;
  kind: string;
  theme: string;
  color: string;
  leaderboard: LeaderboardEntry[];
  payouts: Record<string, number>;
  uid: string;
  playerCount: number;
  questionCount: number;
  onClose: () => void;
}) {
  if (!ready) {
    return (
      <PlayCard className="flex flex-col items-center gap-4 py-14 text-center">
        <Spinner className="size-8" />
        <p className="text-lg font-bold">Calcul des scores...</p>
        <Button variant="secondary" onClick={onClose}>
          Fermer
        </Button>
      </PlayCard>
    );
  }
  const mine = leaderboard.find((e) => e.uid === uid);
  const payout = payouts[uid] ?? 0;
  return (
    <PlayCard className="flex flex-col gap-5">
      <div className="text-center">
        <p className="text-xs font-extrabold tracking-widest uppercase" style={{ color }}>
          {kind}
        </p>
        <p className="text-lg font-bold">{theme}</p>
      </div>
      {mine && (
        <div
          className="rounded-2xl px-6 py-5 text-center text-white shadow-lg"
          style={{
            background:
              mine.rank === 1
                ? 'linear-gradient(135deg, #F59E0B, #EA580C)'
                : `linear-gradient(135deg, ${color}, ${color}cc)`,
          }}
        >
          <p className="text-3xl font-extrabold">
            {mine.rank === 1 && '🏆 '}
            {rankTitle(mine.rank)}
          </p>
          {payout > 0 && <p className="mt-1 text-lg font-bold">+{payout} Zidaz</p>}
        </div>
      )}
      <LeaderboardTable entries={leaderboard} payouts={payouts} uid={uid} />
      <p className="text-center text-sm text-slate-500 dark:text-slate-400">
        {playerCount} participants · {questionCount} questions
      </p>
      <p className="rounded-xl bg-amber-400/10 px-4 py-3 text-center text-xs text-slate-600 dark:text-slate-300">
        <strong>Éclair</strong> = 1er à répondre juste (+100 pts). En cas d'égalité, celui avec le
        plus d'éclairs gagne !
      </p>
      <Button size="lg" onClick={onClose}>
        Fermer
      </Button>
    </PlayCard>
  );
}
