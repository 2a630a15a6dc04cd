import { Users } from 'lucide-react';

import { GameEmblem } from '@/components/games/game-emblem';
import { cn } from '@/components/ui/cn';

import { CloseButton } from './play-card';

/** The play screen's top bar: kind, title, players, one dot per question, score, close. */
export function PlayHeader({
  quiz,
  live,
  title,
  color,
  playerCount,
  questionCount,
  currentIndex,
  score,
  onClose,
}: {
  quiz: boolean;
  live: boolean;
  title: string;
  color: string;
  playerCount: number;
  questionCount: number;
  /** The question in play, or null before the first one began. */
  currentIndex: number | null;
  score: number;
  onClose: () => void;
}) {
  return (
    <header className="sticky top-0 z-10 border-b border-slate-200 bg-white/85 backdrop-blur dark:border-night-line dark:bg-night-raised/85">
      <div className="mx-auto flex h-16 max-w-6xl items-center gap-4 px-6">
        <GameEmblem quiz={quiz} spinning={live} className="size-10" />
        <div className="min-w-0">
          <p className="text-[11px] font-extrabold tracking-widest uppercase" style={{ color }}>
            {quiz ? 'Quiz Live' : 'Blind Test'}
          </p>
          <h1 className="truncate text-base font-extrabold">{title}</h1>
        </div>
        <span className="flex shrink-0 items-center gap-1.5 rounded-full bg-slate-100 px-3 py-1 text-xs font-semibold text-slate-600 dark:bg-white/5 dark:text-slate-300">
          <Users className="size-3.5" />
          {playerCount} {playerCount >= 2 ? 'joueurs' : 'joueur'}
        </span>
        <div className="flex flex-1 items-center justify-center gap-1.5" aria-hidden>
          {currentIndex !== null &&
            Array.from({ length: questionCount }, (_, i) => (
              <span
                key={i}
                data-testid="progress-dot"
                className={cn(
                  'h-2 rounded-full transition-all',
                  i === currentIndex ? 'w-6' : 'w-2',
                  i > currentIndex && 'bg-slate-200 dark:bg-white/10',
                )}
                style={i <= currentIndex ? { backgroundColor: color } : undefined}
              />
            ))}
        </div>
        {score !== 0 && (
          <span
            className="shrink-0 rounded-full px-3 py-1 text-sm font-extrabold text-white"
            style={{ backgroundColor: color }}
          >
            {score} pts
          </span>
        )}
        <CloseButton label="Fermer l'écran de jeu" onClick={onClose} />
      </div>
    </header>
  );
}
