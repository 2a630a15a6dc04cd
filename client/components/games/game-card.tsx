import { Check, Clock } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router';

import { Avatar } from '@/components/ui/avatar';
import { cn } from '@/components/ui/cn';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  type BlindTestGame,
  type BlindTestRegistration,
  BLINDTEST_COLOR,
  formatTimeLeft,
  gameTheme,
  isLiveStatus,
  isQuiz,
  LIVEQUIZ_COLOR,
  questionCount,
  recurrenceLabel,
} from '@/lib/games/blindtest';
import {
  type LobbyPlayer,
  subscribeToLobbyPlayers,
  subscribeToRegistrations,
} from '@/lib/games/blindtest-service';

import { GameEmblem } from './game-emblem';

/** One upcoming game on the dashboard; the whole card opens the game page. */
export function GameCard({ game }: { game: BlindTestGame }) {
  const { orgId, uid } = useRequiredAuth();
  const navigate = useNavigate();
  const live = isLiveStatus(game.status);
  const quiz = isQuiz(game);
  const [registrations, setRegistrations] = useState<BlindTestRegistration[]>([]);
  const [lobby, setLobby] = useState<LobbyPlayer[]>([]);

  useEffect(() => subscribeToRegistrations(orgId, game.id, setRegistrations), [orgId, game.id]);
  useEffect(() => {
    if (!live) return;
    return subscribeToLobbyPlayers(orgId, game.id, setLobby);
  }, [orgId, game.id, live]);

  const people = live
    ? lobby.map((p) => ({ id: p.uid, name: p.displayName, photo: p.photoURL }))
    : registrations.map((r) => ({ id: r.odId, name: r.odName ?? '', photo: r.odPhotoURL ?? null }));
  const count = live ? lobby.length : (game.registrationCount ?? registrations.length);
  const registered = registrations.some((r) => r.odId === uid);
  const timeLeft = formatTimeLeft(game.scheduledAt);
  const color = quiz ? LIVEQUIZ_COLOR : BLINDTEST_COLOR;
  const action = registered ? ' Inscrit' : live ? 'Rejoindre' : "S'inscrire";

  return (
    <button
      type="button"
      onClick={() => navigate(`/game?id=${game.id}`)}
      className="flex w-64 shrink-0 flex-col gap-3 rounded-3xl border border-slate-200 bg-white p-5 text-left shadow-sm transition hover:-translate-y-0.5 hover:shadow-lg dark:border-night-line dark:bg-night-raised"
    >
      <div className="flex items-start justify-between">
        <GameEmblem quiz={quiz} spinning={live} className="size-14" />
        <span
          className={cn(
            'rounded-full px-2.5 py-1 text-[11px] font-bold uppercase tracking-wide',
            live
              ? 'bg-red-500/10 text-red-600 dark:text-red-400'
              : 'bg-slate-100 text-slate-600 dark:bg-white/10 dark:text-slate-300',
          )}
        >
          {live ? 'En direct' : 'À venir'}
        </span>
      </div>
      <div>
        <p className="text-lg font-extrabold" style={{ color }}>
          {quiz ? 'Quiz' : 'Blind Test'}
        </p>
        <p className="truncate font-semibold">{gameTheme(game)}</p>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          {questionCount(game)}
          {quiz ? ' questions' : ' titres'}
        </p>
      </div>
      <div className="flex flex-col gap-1 text-xs text-slate-500 dark:text-slate-400">
        {timeLeft && (
          <span className="inline-flex items-center gap-1">
            <Clock className="size-3.5" /> {timeLeft}
          </span>
        )}
        {game.source === 'autopilot' && <span>↻ {recurrenceLabel(game.scheduledAt)}</span>}
      </div>
      <div className="mt-auto flex items-center justify-between gap-2">
        <div className="flex items-center">
          {people.slice(0, 4).map((p) => (
            <Avatar
              key={p.id}
              name={p.name}
              photoURL={p.photo}
              className="-ml-2 size-7 text-[10px] ring-2 ring-white first:ml-0 dark:ring-night-raised"
            />
          ))}
          {count > 4 && (
            <span className="ml-1 text-xs font-semibold text-slate-500">+{count - 4}</span>
          )}
        </div>
        <span
          className="inline-flex items-center gap-1 rounded-full px-3 py-1 text-xs font-bold text-white"
          style={{ backgroundColor: registered ? '#10B981' : color }}
        >
          {registered && <Check className="size-3.5" />}
          {action}
        </span>
      </div>
    </button>
  );
}
