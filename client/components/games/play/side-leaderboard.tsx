import { Avatar } from '@/components/ui/avatar';
import { cn } from '@/components/ui/cn';
import { type LeaderboardEntry, rankMedal } from '@/lib/games/blindtest';
import type { LobbyPlayer } from '@/lib/games/blindtest-service';

import { PlayCard } from './play-card';

/**
 * Beside the game: who waits in the lobby (no scores yet), then the live top 10 with
 * medals, points and éclairs.
 */
export function SideLeaderboard({
  inLobby,
  lobbyPlayers,
  top,
  uid,
  beforeFirstQuestion,
}: {
  inLobby: boolean;
  lobbyPlayers: LobbyPlayer[];
  top: LeaderboardEntry[];
  uid: string;
  beforeFirstQuestion: boolean;
}) {
  if (inLobby) {
    return (
      <PlayCard className="p-5">
        <h2 className="text-sm font-extrabold">Classement temporaire</h2>
        <ul className="mt-3 flex flex-col gap-2">
          {lobbyPlayers.map((p) => (
            <li key={p.uid} className="flex items-center gap-2.5 text-sm">
              <Avatar name={p.displayName} photoURL={p.photoURL} className="size-8 text-xs" />
              <span className={cn('truncate', p.uid === uid && 'font-bold')}>{p.displayName}</span>
            </li>
          ))}
        </ul>
      </PlayCard>
    );
  }
  return (
    <PlayCard className="p-5">
      <h2 className="text-sm font-extrabold">Classement live</h2>
      {top.length === 0 && beforeFirstQuestion ? (
        <p className="mt-3 text-sm text-slate-500 dark:text-slate-400">
          En attente du lancement...
        </p>
      ) : (
        <ol className="mt-3 flex flex-col gap-1.5">
          {top.map((e) => (
            <li
              key={e.uid}
              className={cn(
                'flex items-center gap-2.5 rounded-xl px-2 py-1.5 text-sm',
                e.uid === uid && 'bg-slate-100 font-bold dark:bg-white/5',
              )}
            >
              <span className="w-6 text-center font-bold">{rankMedal(e.rank)}</span>
              <span className="min-w-0 flex-1 truncate">{e.displayName}</span>
              {e.fastestCorrect > 0 && (
                <span className="text-xs text-amber-500">⚡{e.fastestCorrect}</span>
              )}
              <span className={cn('tabular-nums', e.score < 0 && 'text-red-500')}>
                {e.score} pts
              </span>
            </li>
          ))}
        </ol>
      )}
    </PlayCard>
  );
}
