import { Zap } from 'lucide-react';

import { cn } from '@/components/ui/cn';
import { type LeaderboardEntry, rankMedal } from '@/lib/games/blindtest';

/** A finished game's full ranking: medal or place, name, points, éclairs and payout. */
export function LeaderboardTable({
  entries,
  payouts,
  uid,
  className,
}: {
  entries: LeaderboardEntry[];
  payouts: Record<string, number>;
  uid: string;
  className?: string;
}) {
  return (
    <table className={cn('w-full text-sm', className)}>
      <thead className="text-left text-xs text-slate-500">
        <tr>
          <th className="py-2">#</th>
          <th>Joueur</th>
          <th className="text-right">Pts</th>
          <th className="text-right">
            <Zap className="ml-auto size-3.5" aria-label="Éclairs" />
          </th>
          <th className="text-right">ɱ</th>
        </tr>
      </thead>
      <tbody>
        {entries.map((e) => (
          <tr
            key={e.uid}
            className={cn(
              'border-t border-slate-100 dark:border-night-line',
              e.uid === uid && 'bg-indigo-500/5 font-bold',
            )}
          >
            <td className="py-2">{rankMedal(e.rank)}</td>
            <td>{e.uid === uid ? 'Vous' : e.displayName}</td>
            <td className={cn('text-right', e.score < 0 && 'text-red-500')}>{e.score}</td>
            <td className="text-right">{e.fastestCorrect > 0 ? `⚡${e.fastestCorrect}` : '–'}</td>
            <td className="text-right text-emerald-600">
              {payouts[e.uid] ? `+${payouts[e.uid]}` : '–'}
            </td>
          </tr>
        ))}
      </tbody>
    </table>
  );
}
