import { LogOut } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Button } from '@/components/ui/button';
import type { BlindTestGame } from '@/lib/games/blindtest';
import { lobbyClock, type PrizeBoard as Board } from '@/lib/games/play/questions';

import { PlayCard } from './play-card';
import { PrizeBoard } from './prize-board';
import { ReactionBar } from './reactions';

function useSecondClock(): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, []);
  return now;
}

/** The lobby: the time left, who is in, what the podium would win, reactions and leaving. */
export function LobbyPanel({
  game,
  playerCount,
  minPlayers,
  color,
  prizes,
  emojis,
  onReact,
  onLeave,
}: {
  game: BlindTestGame;
  playerCount: number;
  minPlayers: number;
  color: string;
  prizes: Board;
  emojis: readonly string[];
  onReact: (emoji: string) => void;
  onLeave: () => void;
}) {
  const now = useSecondClock();
  const clock = lobbyClock(game, playerCount, now);
  const short = playerCount < minPlayers;
  const missing = minPlayers - playerCount;

  let status: React.ReactNode;
  if (clock.kind === 'start') {
    status = (
      <>
        <p className="text-sm font-semibold text-slate-500 dark:text-slate-400">
          Début dans {clock.text}
        </p>
        <p className="mt-1 text-6xl font-extrabold tabular-nums" style={{ color }}>
          {clock.text}
        </p>
      </>
    );
  } else if (clock.kind === 'cancel') {
    status = <p className="text-lg font-bold text-red-500">Annulation dans {clock.text}</p>;
  } else {
    status = (
      <p className="text-2xl font-extrabold" style={{ color }}>
        Lancement imminent…
      </p>
    );
  }

  return (
    <PlayCard className="flex flex-col gap-6">
      <div className="text-center">
        {status}
        <p className="mt-3 text-sm font-semibold">
          {playerCount} {playerCount >= 2 ? 'joueurs' : 'joueur'}
          {short && ` / ${minPlayers} min.`}
        </p>
        {short && (
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
            Encore {missing} {missing >= 2 ? 'joueurs' : 'joueur'} pour lancer auto
          </p>
        )}
      </div>
      <PrizeBoard board={prizes} />
      <ReactionBar emojis={emojis} onSend={onReact} />
      <Button variant="secondary" className="self-center" onClick={onLeave}>
        <LogOut className="size-4" /> Quitter le lobby
      </Button>
    </PlayCard>
  );
}
