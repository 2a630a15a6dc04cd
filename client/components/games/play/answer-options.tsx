import { Check, X } from 'lucide-react';

import { cn } from '@/components/ui/cn';

const LETTERS = ['A', 'B', 'C', 'D'];

/**
 * The four options. A choice is final: once one is selected the others take no click.
 * When the right option is known, it turns green, a wrong choice red, the rest dim.
 */
export function AnswerOptions({
  options,
  selected,
  rightIndex,
  answerable,
  color,
  onAnswer,
}: {
  options: string[];
  selected: number | null;
  rightIndex: number | undefined;
  answerable: boolean;
  color: string;
  onAnswer: (index: number, text: string) => void;
}) {
  const judged = selected !== null && rightIndex !== undefined;
  const open = answerable && selected === null && options.length > 0;
  return (
    <div className="grid grid-cols-1 gap-3 sm:grid-cols-2">
      {options.slice(0, 4).map((text, i) => {
        const right = judged && i === rightIndex;
        const wrong = judged && i === selected && i !== rightIndex;
        const chosen = i === selected;
        return (
          <button
            key={i}
            type="button"
            disabled={!open}
            aria-pressed={chosen}
            onClick={() => {
              if (open) onAnswer(i, text);
            }}
            className={cn(
              'flex min-h-16 items-center gap-3 rounded-2xl border-2 px-4 py-3 text-left font-semibold transition',
              !right &&
                !wrong &&
                'border-slate-200 bg-white dark:border-night-line dark:bg-white/5',
              open && 'hover:-translate-y-0.5 hover:shadow-md',
              !open && 'cursor-default',
              right &&
                'border-emerald-500 bg-emerald-50 dark:border-emerald-500 dark:bg-emerald-500/15',
              wrong && 'border-red-500 bg-red-50 dark:border-red-500 dark:bg-red-500/15',
              judged && !right && !wrong && 'opacity-45',
            )}
            style={chosen && !judged ? { borderColor: color } : undefined}
          >
            <span
              className={cn(
                'flex size-9 shrink-0 items-center justify-center rounded-xl text-sm font-extrabold',
                !chosen &&
                  !right &&
                  'bg-slate-100 text-slate-600 dark:bg-white/10 dark:text-slate-300',
                (chosen || right) && 'text-white',
              )}
              style={
                right
                  ? { backgroundColor: '#22C55E' }
                  : wrong
                    ? { backgroundColor: '#EF4444' }
                    : chosen
                      ? { backgroundColor: color }
                      : undefined
              }
            >
              {LETTERS[i]}
            </span>
            <span className="min-w-0 flex-1">{text}</span>
            {right && <Check aria-label="Bonne réponse" className="size-5 text-emerald-500" />}
            {wrong && <X aria-label="Mauvaise réponse" className="size-5 text-red-500" />}
          </button>
        );
      })}
    </div>
  );
}
