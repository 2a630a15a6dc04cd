import { LogOut } from 'lucide-react';

import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import type { BlindTestGame } from '@/lib/games/blindtest';

import { PlayCard, PlayMessage } from './play-card';

/** The 3-second start countdown, "GO!" at 0. */
export function CountdownView({ timer, color }: { timer: number; color: string }) {
  const go = timer <= 0;
  return (
    <PlayCard className="flex flex-col items-center py-16 text-center">
      <div
        key={timer}
        className="flex size-40 animate-fade-in items-center justify-center rounded-full text-6xl font-extrabold text-white shadow-2xl"
        style={{ backgroundColor: color, boxShadow: `0 20px 60px -10px ${color}` }}
      >
        {go ? 'GO!' : timer}
      </div>
      <p className="mt-8 text-xl font-bold">{go ? "C'est parti !" : 'Preparez-vous !'}</p>
    </PlayCard>
  );
}

/** Before the first question, or after the last one while the server counts the scores. */
export function WaitingView({
  afterQuestions,
  progress,
  color,
  onLeave,
}: {
  afterQuestions: boolean;
  /** Waiting bar, 0 to 100. */
  progress: number;
  color: string;
  onLeave: () => void;
}) {
  return (
    <PlayMessage
      symbol={afterQuestions ? '🧮' : '⏳'}
      title={afterQuestions ? 'Calcul des resultats' : 'En attente du demarrage...'}
    >
      <p className="mt-2 text-slate-500 dark:text-slate-400">
        {afterQuestions
          ? 'Patience, les scores sont en cours de calcul...'
          : 'La partie va bientot commencer'}
      </p>
      {afterQuestions && (
        <div
          role="progressbar"
          aria-valuenow={Math.round(progress)}
          className="mt-6 h-2.5 w-72 overflow-hidden rounded-full bg-slate-200 dark:bg-white/10"
        >
          <div
            className="h-full rounded-full transition-[width] duration-100"
            style={{ width: `${Math.max(5, progress)}%`, backgroundColor: color }}
          />
        </div>
      )}
      <Button variant="ghost" className="mt-8" onClick={onLeave}>
        <LogOut className="size-4" /> Quitter la partie
      </Button>
    </PlayMessage>
  );
}

/** The sudden-death announcement between the tied players. */
export function TiebreakerIntroView({
  round,
  names,
  ownName,
  timer,
}: {
  round: number;
  names: string[];
  ownName: string;
  timer: number;
}) {
  return (
    <PlayCard className="flex flex-col items-center bg-gradient-to-b from-red-50 to-white py-14 text-center dark:from-red-500/10 dark:to-night-raised">
      <div className="text-6xl">⚔️</div>
      <h2 className="mt-4 text-4xl font-extrabold tracking-tight text-red-600 dark:text-red-400">
        MORT SUBITE !
      </h2>
      <p className="mt-1 text-lg font-bold">Round {round}</p>
      <div className="mt-6 flex flex-wrap items-center justify-center gap-3 text-xl font-extrabold">
        {names.map((name, i) => (
          <span key={`${name}-${i}`} className="flex items-center gap-3">
            {i > 0 && <span className="text-sm text-slate-400">VS</span>}
            <span
              className={cn(
                'rounded-xl px-3 py-1',
                name === ownName && 'bg-amber-400/20 text-amber-600 dark:text-amber-300',
              )}
            >
              {name}
            </span>
          </span>
        ))}
      </div>
      <p className="mt-8 text-sm font-semibold text-slate-500 dark:text-slate-400">Debut dans</p>
      <p
        className={cn(
          'text-5xl font-extrabold tabular-nums',
          timer < 3 && 'animate-pulse text-red-500',
        )}
      >
        {timer}
      </p>
    </PlayCard>
  );
}

/** What a player outside the sudden death sees while the tied players fight it out. */
export function TiebreakerSpectatorView({ names }: { names: string[] }) {
  const label = names.length === 2 ? `${names[0]} vs ${names[1]}` : names.join(' / ');
  return (
    <PlayMessage symbol="👀" title="Mort Subite en cours">
      <p className="mt-2 text-lg font-bold">{label}</p>
      <span className="mt-4 inline-flex items-center gap-2 rounded-full bg-red-500 px-3 py-1 text-xs font-bold text-white">
        <span className="size-2 animate-pulse rounded-full bg-white" />
        En direct
      </span>
    </PlayMessage>
  );
}

/** A game called off (a lobby short of players, usually): the fees went back. */
export function CancelledView({ game, onClose }: { game: BlindTestGame; onClose: () => void }) {
  return (
    <PlayMessage symbol="🚫" title="Partie annulée">
      <p className="mt-2 text-slate-500 dark:text-slate-400">
        {game.autoStartCancelledReason === 'not_enough_players'
          ? `Pas assez de joueurs (${game.playerCount ?? 0}/${game.minPlayersForAutoStart ?? '?'}). Les mises ont été remboursées.`
          : 'Cette partie a été annulée.'}
      </p>
      <Button variant="secondary" className="mt-6" onClick={onClose}>
        Fermer
      </Button>
    </PlayMessage>
  );
}
