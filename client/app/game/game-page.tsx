import { ArrowLeft, CalendarClock, Users } from 'lucide-react';
import { useEffect, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';

import { Placeholder } from '@/components/checkin/placeholders';
import { GameEmblem } from '@/components/games/game-emblem';
import { LeaderboardTable } from '@/components/games/leaderboard-table';
import { Avatar } from '@/components/ui/avatar';
import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import { Dialog } from '@/components/ui/dialog';
import { Spinner } from '@/components/ui/spinner';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  type BlindTestGame,
  type BlindTestRegistration,
  BLINDTEST_COLOR,
  calculatePrizes,
  entryFee,
  formatGameDate,
  formatTimeUntil,
  gameTheme,
  isLiveStatus,
  isQuiz,
  LIVEQUIZ_COLOR,
  minPlayers,
  questionCount,
} from '@/lib/games/blindtest';
import {
  joinBlindTestGame,
  leaveBlindTestGame,
  type LobbyPlayer,
  openBlindTestLobby,
  registerForBlindTest,
  subscribeToBlindTestGame,
  subscribeToLobbyPlayers,
  subscribeToRegistrations,
  unregisterFromBlindTest,
} from '@/lib/games/blindtest-service';
import { useBlindTestAllPlayers } from '@/lib/games/hooks';
import { isAdmin } from '@/lib/users/types';

function Card({ children, className }: { children: React.ReactNode; className?: string }) {
  return (
    <section
      className={cn(
        'rounded-3xl border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised',
        className,
      )}
    >
      {children}
    </section>
  );
}

function badgeOf(game: BlindTestGame): { text: string; className: string } {
  if (isLiveStatus(game.status)) {
    return { text: ' En direct', className: 'bg-red-500 text-white' };
  }
  if (game.status === 'cancelled') {
    return {
      text: 'Annulé',
      className: 'bg-slate-200 text-slate-700 dark:bg-white/10 dark:text-slate-300',
    };
  }
  if (game.status === 'finished') {
    return {
      text: 'Terminé',
      className: 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-400',
    };
  }
  return { text: ' À venir', className: 'bg-indigo-500/15 text-indigo-700 dark:text-indigo-300' };
}

/** "/game?id=…": one live game, from its registration to its results. */
export function GamePage() {
  const [params] = useSearchParams();
  const gameId = params.get('id');
  const navigate = useNavigate();
  const back = () => {
    if (window.history.length > 1) navigate(-1);
    else navigate('/dashboard?tab=games');
  };
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5">
      <button
        type="button"
        onClick={back}
        className="inline-flex w-fit items-center gap-1.5 text-sm font-semibold text-slate-500 hover:text-slate-900 dark:text-slate-400 dark:hover:text-white"
      >
        <ArrowLeft className="size-4" /> Retour
      </button>
      {gameId ? (
        <GameDetails gameId={gameId} />
      ) : (
        <Card className="py-14 text-center font-bold">Jeu introuvable</Card>
      )}
    </div>
  );
}

function GameDetails({ gameId }: { gameId: string }) {
  const { orgId, uid, user } = useRequiredAuth();
  const navigate = useNavigate();
  const [game, setGame] = useState<BlindTestGame | null>(null);
  const [registrations, setRegistrations] = useState<BlindTestRegistration[]>([]);
  const [lobby, setLobby] = useState<LobbyPlayer[]>([]);
  const [busy, setBusy] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [leaveFailed, setLeaveFailed] = useState(false);

  useEffect(
    () =>
      subscribeToBlindTestGame(orgId, gameId, setGame, (e) =>
        console.error('[BlindTest] Game subscription error:', e),
      ),
    [orgId, gameId],
  );
  useEffect(() => subscribeToRegistrations(orgId, gameId, setRegistrations), [orgId, gameId]);
  useEffect(() => subscribeToLobbyPlayers(orgId, gameId, setLobby), [orgId, gameId]);
  const finished = game?.status === 'finished';
  const all = useBlindTestAllPlayers(finished ? gameId : null);

  if (!game) {
    return (
      <div role="status" aria-label="Chargement" className="flex flex-col gap-4">
        <Placeholder className="h-44" />
        <Placeholder className="h-28" />
      </div>
    );
  }

  const quiz = isQuiz(game);
  const color = quiz ? LIVEQUIZ_COLOR : BLINDTEST_COLOR;
  const live = isLiveStatus(game.status);
  const badge = badgeOf(game);
  const fee = entryFee(game);
  const count = questionCount(game);
  const registered = registrations.some((r) => r.odId === uid);
  const inLobby = lobby.some((p) => p.uid === uid);
  const timeUntil = formatTimeUntil(game.scheduledAt);
  const admin = isAdmin(user);

  const run = async (label: string, action: () => Promise<void>) => {
    setBusy(true);
    try {
      await action();
    } catch (error) {
      console.error(`[BlindTest] ${label} failed:`, error);
    } finally {
      setBusy(false);
    }
  };
  const join = async () => {
    await run('Join', () => joinBlindTestGame(orgId, gameId));
    navigate(`/game/play?id=${gameId}`);
  };
  const leave = async () => {
    setBusy(true);
    try {
      await leaveBlindTestGame(orgId, gameId);
      setLeaving(false);
      setLeaveFailed(false);
    } catch (error) {
      console.error('[BlindTest] Leave failed:', error);
      setLeaveFailed(true);
    } finally {
      setBusy(false);
    }
  };

  return (
    <>
      <Card className="relative overflow-hidden">
        <div
          className="pointer-events-none absolute -top-20 -right-16 size-64 rounded-full opacity-20 blur-3xl"
          style={{ backgroundColor: color }}
        />
        <div className="relative flex items-center gap-5">
          <GameEmblem quiz={quiz} spinning={live} className="size-20" />
          <div className="min-w-0 flex-1">
            <span className={cn('rounded-full px-2.5 py-1 text-xs font-bold', badge.className)}>
              {badge.text}
            </span>
            <h1 className="mt-2 text-3xl font-extrabold" style={{ color }}>
              {quiz ? 'Quiz' : 'Blind Test'}
            </h1>
            <p className="truncate text-lg font-semibold">{gameTheme(game)}</p>
            <div className="mt-2 flex flex-wrap gap-x-4 gap-y-1 text-sm text-slate-500 dark:text-slate-400">
              <span>
                {count}
                {quiz ? ' questions' : ' titres'}
              </span>
              {timeUntil && <span>{timeUntil}</span>}
              <span>{formatGameDate(game.scheduledAt)}</span>
              <span>
                {registrations.length} {registrations.length > 1 ? 'inscrits' : 'inscrit'}
              </span>
            </div>
          </div>
        </div>
      </Card>

      {game.status === 'cancelled' && (
        <Card className="text-center">
          <p className="text-4xl">🚫</p>
          <p className="mt-2 text-lg font-bold">Partie annulée</p>
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
            {game.autoStartCancelledReason === 'not_enough_players'
              ? `Pas assez de joueurs (${game.playerCount ?? 0}/${game.minPlayersForAutoStart ?? '?'}). Les mises ont été remboursées.`
              : 'Cette partie a été annulée.'}
          </p>
        </Card>
      )}

      {game.status === 'scheduled' && timeUntil && (
        <Card className="flex items-center gap-4">
          <CalendarClock className="size-8 shrink-0" style={{ color }} />
          <div>
            <p className="text-lg font-bold">{timeUntil}</p>
            <p className="text-sm text-slate-500 dark:text-slate-400">
              {formatGameDate(game.scheduledAt)}
            </p>
          </div>
        </Card>
      )}
      {game.status === 'scheduled' && (
        <PrizeTeaser game={game} registrations={registrations.length} />
      )}

      {finished && <Results game={game} all={all} uid={uid} />}

      {(game.status === 'scheduled' || live) && (
        <Card className="flex flex-col gap-3">
          {live && (
            <div className="text-sm">
              <p className="font-semibold">Mise : {fee} Zidaz</p>
              <p className="text-slate-500 dark:text-slate-400">Débités en rejoignant la partie</p>
            </div>
          )}
          {game.status === 'scheduled' &&
            (registered ? (
              <div className="flex flex-wrap items-center justify-between gap-3">
                <div>
                  <p className="font-bold text-emerald-600">Vous êtes inscrit</p>
                  <p className="text-sm text-slate-500 dark:text-slate-400">
                    {registrations.length} {registrations.length > 1 ? 'inscrits' : 'inscrit'}
                  </p>
                </div>
                <Button
                  variant="secondary"
                  disabled={busy}
                  onClick={() => run('Unregister', () => unregisterFromBlindTest(orgId, gameId))}
                >
                  Se désinscrire
                </Button>
              </div>
            ) : (
              <Button
                size="lg"
                disabled={busy}
                onClick={() => run('Register', () => registerForBlindTest(orgId, gameId))}
              >
                S'inscrire
              </Button>
            ))}
          {live && (
            <>
              <Button size="lg" disabled={busy} onClick={join}>
                {busy && <Spinner className="size-4" />}
                {game.status === 'lobby'
                  ? inLobby
                    ? 'Revenir au lobby'
                    : `Rejoindre le lobby · ${fee} ɱ`
                  : 'Rejoindre la partie'}
              </Button>
              {game.status === 'lobby' && (
                <p className="text-center text-sm text-slate-500 dark:text-slate-400">
                  {lobby.length} {lobby.length >= 2 ? 'joueurs' : 'joueur'} dans le lobby
                </p>
              )}
              {game.status === 'lobby' && inLobby && (
                <Button variant="ghost" disabled={busy} onClick={() => setLeaving(true)}>
                  Quitter le lobby (remboursé)
                </Button>
              )}
            </>
          )}
          {admin && game.status === 'scheduled' && (
            <Button
              variant="secondary"
              disabled={busy}
              onClick={() => run('Open lobby', () => openBlindTestLobby(orgId, gameId))}
            >
              Ouvrir le lobby
            </Button>
          )}
        </Card>
      )}

      <Participants live={live} lobby={lobby} registrations={registrations} />

      <Dialog
        open={leaving}
        onOpenChange={(open) => {
          setLeaving(open);
          if (!open) setLeaveFailed(false);
        }}
        title="Quitter le lobby ?"
        description={
          leaveFailed
            ? 'Impossible de quitter le lobby. Réessayez.'
            : 'Votre mise de participation vous sera remboursée.'
        }
      >
        <Button variant="danger" className="w-full" disabled={busy} onClick={leave}>
          Quitter et être remboursé
        </Button>
      </Dialog>
    </>
  );
}

function PrizeTeaser({ game, registrations }: { game: BlindTestGame; registrations: number }) {
  const fee = entryFee(game);
  const min = minPlayers(game);
  const gain = calculatePrizes(min, fee).first;
  const missing = Math.max(0, min - registrations);
  return (
    <Card className="bg-gradient-to-br from-amber-50 to-white text-sm dark:from-amber-500/10 dark:to-night-raised">
      <p className="text-base font-bold">
        Mise {fee} ɱ · Gain minimum {gain} ɱ 🏆
      </p>
      <p className="mt-1 text-slate-600 dark:text-slate-300">
        {min} joueurs min. requis
        {missing > 0 ? ` — encore ${missing} à trouver` : ' — '}
        {missing === 0 && <strong className="text-emerald-600">objectif atteint !</strong>}. Plus on
        est nombreux, plus les gains grimpent !
      </p>
    </Card>
  );
}

function Results({
  game,
  all,
  uid,
}: {
  game: BlindTestGame;
  all: ReturnType<typeof useBlindTestAllPlayers>;
  uid: string;
}) {
  const [open, setOpen] = useState(false);
  const payouts = game.podiumPayouts ?? {};
  return (
    <Card>
      <div className="flex items-center gap-4">
        <span className="text-4xl">🥇</span>
        <Avatar
          name={game.winnerName ?? ''}
          photoURL={game.winnerPhotoURL}
          className="size-14 text-lg"
        />
        <div className="flex-1">
          <p className="text-xl font-extrabold">{game.winnerName}</p>
          <p className="text-sm text-slate-500 dark:text-slate-400">
            {game.playerCount ?? 0} joueurs
          </p>
        </div>
        {all.myRank !== null && (
          <div className="text-right">
            <p className="text-xs text-slate-500">Votre place</p>
            <p className="text-2xl font-extrabold">{all.myRank}e</p>
          </div>
        )}
      </div>
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="mt-5 w-full rounded-xl bg-slate-100 py-2.5 text-sm font-semibold hover:bg-slate-200 dark:bg-white/5 dark:hover:bg-white/10"
      >
        Classement complet
      </button>
      {open && (
        <LeaderboardTable className="mt-4" entries={all.leaderboard} payouts={payouts} uid={uid} />
      )}
    </Card>
  );
}

function Participants({
  live,
  lobby,
  registrations,
}: {
  live: boolean;
  lobby: LobbyPlayer[];
  registrations: BlindTestRegistration[];
}) {
  const people = live
    ? lobby.map((p) => ({ id: p.uid, name: p.displayName, photo: p.photoURL }))
    : registrations.map((r) => ({ id: r.odId, name: r.odName ?? '', photo: r.odPhotoURL ?? null }));
  if (people.length === 0) return null;
  return (
    <Card>
      <h2 className="flex items-center gap-2 font-bold">
        <Users className="size-4" />
        {live ? `Dans le lobby (${people.length})` : `Inscrits (${people.length})`}
      </h2>
      <ul className="mt-4 grid grid-cols-2 gap-3 sm:grid-cols-3">
        {people.map((p) => (
          <li key={p.id} className="flex items-center gap-2 text-sm">
            <Avatar name={p.name} photoURL={p.photo} className="size-8 text-xs" />
            <span className="truncate">{p.name}</span>
          </li>
        ))}
      </ul>
    </Card>
  );
}
