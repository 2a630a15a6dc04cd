import { cn } from '@/components/ui/cn';

/** Time left of a question as a shrinking bar; it pulses once the colour turns red. */
export function TimerBar({
  timer,
  duration,
  color,
  urgent,
}: {
  timer: number;
  duration: number;
  color: string;
  urgent: boolean;
}) {
  const fraction = duration > 0 ? Math.min(1, Math.max(0, timer / duration)) : 0;
  return (
    <div className="flex items-center gap-3">
      <div
        role="timer"
        aria-label={`${timer} secondes`}
        className="h-3 flex-1 overflow-hidden rounded-full bg-slate-200 dark:bg-white/10"
      >
        <div
          className={cn(
            'h-full rounded-full transition-[width] duration-1000 ease-linear',
            urgent && 'animate-pulse',
          )}
          style={{ width: `${fraction * 100}%`, backgroundColor: color }}
        />
      </div>
      <span className="w-8 text-right text-sm font-extrabold tabular-nums" style={{ color }}>
        {timer}s
      </span>
    </div>
  );
}
