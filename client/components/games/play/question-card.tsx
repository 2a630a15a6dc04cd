import type { ReactNode } from 'react';

import { cn } from '@/components/ui/cn';

import { CloseButton, PlayCard } from './play-card';
import { ResultCard, type ResultCardContent } from './result-card';
import { TimerBar } from './timer-bar';

/** Four bars bouncing while the excerpt plays. */
export function Equalizer({ color }: { color: string }) {
  return (
    <span aria-label="Extrait en cours" className="inline-flex h-6 items-end gap-1">
      {[0, 0.2, 0.4, 0.1].map((delay) => (
        <span
          key={delay}
          className="h-full w-1.5 origin-bottom animate-equalizer rounded-full"
          style={{ backgroundColor: color, animationDelay: `${delay}s` }}
        />
      ))}
    </span>
  );
}

/** One question or its reveal: heading, clock, leader, prompt, the options and the outcome. */
export function QuestionCard({
  heading,
  score,
  timer,
  duration,
  timerColor,
  urgent,
  glowing,
  leader,
  prompt,
  equalizer,
  color,
  reveal,
  options,
  submitError,
  result,
  onClose,
}: {
  heading: string;
  score: number;
  timer: number;
  duration: number;
  timerColor: string;
  urgent: boolean;
  /** The last seconds of an open question. */
  glowing: boolean;
  leader: string | null;
  prompt: string;
  equalizer: boolean;
  color: string;
  /** Shown under the prompt once the answer is out (the track of a blind test). */
  reveal?: ReactNode;
  options: ReactNode;
  submitError: string | null;
  result: ResultCardContent | null;
  /** Present only while the question is not open for answers. */
  onClose?: () => void;
}) {
  return (
    <PlayCard
      className={cn('flex flex-col gap-5 transition-shadow', glowing && 'ring-4 ring-red-500/60')}
      style={glowing ? { boxShadow: '0 0 40px -4px rgba(239, 68, 68, 0.55)' } : undefined}
    >
      <div className="flex items-center gap-3">
        <span
          className="rounded-full px-3 py-1 text-sm font-extrabold text-white"
          style={{ backgroundColor: color }}
        >
          {heading}
        </span>
        <span className="text-sm font-bold tabular-nums">{score} pts</span>
        <span className="flex-1" />
        {leader && (
          <span className="truncate rounded-full bg-amber-400/15 px-3 py-1 text-xs font-bold text-amber-700 dark:text-amber-300">
            👑 {leader}
          </span>
        )}
        {onClose && <CloseButton label="Quitter" onClick={onClose} className="p-1.5" />}
      </div>
      <TimerBar timer={timer} duration={duration} color={timerColor} urgent={urgent} />
      <div className="flex min-h-20 flex-col items-center justify-center gap-3 text-center">
        {equalizer && <Equalizer color={color} />}
        <h2 className="text-2xl font-extrabold tracking-tight">{prompt}</h2>
        {reveal}
      </div>
      {options}
      {result && <ResultCard {...result} />}
      {submitError && (
        <p role="alert" className="text-center text-sm font-semibold text-red-500">
          {submitError}
        </p>
      )}
    </PlayCard>
  );
}
