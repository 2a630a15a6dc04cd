import type { ReactionBurst } from '@/lib/games/play/reactions';

/** "Envoyez une réaction": one button per emoji of the lobby's reaction bar. */
export function ReactionBar({
  emojis,
  onSend,
}: {
  emojis: readonly string[];
  onSend: (emoji: string) => void;
}) {
  return (
    <div>
      <h3 className="text-sm font-extrabold">Envoyez une réaction</h3>
      <div className="mt-3 flex flex-wrap gap-2">
        {emojis.map((emoji) => (
          <button
            key={emoji}
            type="button"
            aria-label={`Réagir ${emoji}`}
            onClick={() => onSend(emoji)}
            className="flex size-12 items-center justify-center rounded-2xl border border-slate-200 bg-white font-emoji text-2xl transition hover:-translate-y-0.5 hover:shadow-md active:scale-90 dark:border-night-line dark:bg-white/5"
          >
            {emoji}
          </button>
        ))}
      </div>
    </div>
  );
}

/** Received reactions rising over the screen, spread sideways by their lane. */
export function ReactionBursts({ bursts }: { bursts: readonly ReactionBurst[] }) {
  return (
    <div className="pointer-events-none fixed inset-0 z-20 overflow-hidden" aria-live="polite">
      {bursts.map((b) => (
        <Burst key={b.key} burst={b} />
      ))}
    </div>
  );
}

function Burst({ burst }: { burst: ReactionBurst }) {
  return (
    <div
      data-testid="reaction-burst"
      className="absolute bottom-6 flex max-w-56 animate-burst-rise flex-col items-center text-center"
      style={{ left: `${8 + burst.lane * 78}%` }}
    >
      <span className="font-emoji text-4xl drop-shadow">{burst.emoji}</span>
      {burst.text && (
        <span className="mt-1 rounded-2xl bg-white/95 px-3 py-1.5 text-sm font-semibold text-slate-800 shadow-lg dark:bg-night-raised/95 dark:text-slate-100">
          {burst.text}
        </span>
      )}
      <span className="mt-0.5 text-xs font-semibold text-slate-500 dark:text-slate-400">
        {burst.displayName}
      </span>
    </div>
  );
}
