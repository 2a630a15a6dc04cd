import { Lightbulb } from 'lucide-react';

import { cn } from '@/components/ui/cn';
import { BLINDTEST_COLOR, LIVEQUIZ_COLOR } from '@/lib/games/blindtest';

/** A light bulb disc for a quiz; a vinyl record for a blind test, turning while live. */
export function GameEmblem({
  quiz,
  spinning,
  className,
}: {
  quiz: boolean;
  spinning: boolean;
  className?: string;
}) {
  if (quiz) {
    return (
      <span
        aria-hidden
        className={cn(
          'flex shrink-0 items-center justify-center rounded-full text-white',
          className,
        )}
        style={{ background: `radial-gradient(circle at 30% 30%, #a5b4fc, ${LIVEQUIZ_COLOR})` }}
      >
        <Lightbulb className="size-1/2" />
      </span>
    );
  }
  return (
    <span
      aria-hidden
      className={cn(
        'relative flex shrink-0 items-center justify-center rounded-full shadow-inner',
        spinning && 'animate-[spin_3s_linear_infinite]',
        className,
      )}
      style={{
        background:
          'repeating-radial-gradient(circle at center, #111827 0 2px, #1f2937 2px 4px), #111827',
      }}
    >
      <span
        className="size-[38%] rounded-full border-2 border-white/30"
        style={{ backgroundColor: BLINDTEST_COLOR }}
      />
      <span className="absolute size-[8%] rounded-full bg-slate-900" />
    </span>
  );
}
