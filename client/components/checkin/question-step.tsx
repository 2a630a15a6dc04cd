import { Check } from 'lucide-react';

import { cn } from '@/components/ui/cn';
import {
  CATEGORY_LABELS,
  type CategoryQuestion,
  SCALE_BACKGROUNDS,
  SCALE_COLORS,
} from '@/lib/checkin/dimensions';

import { StepFrame } from './step-frame';

interface QuestionStepProps {
  step: number;
  question: CategoryQuestion;
  selected: number | undefined;
  disabled: boolean;
  error: string | null;
  onBack: () => void;
  onAnswer: (value: number) => void;
}

function ValueDots({ value }: { value: number }) {
  return (
    <span className="flex w-20 items-center gap-1" aria-hidden>
      {SCALE_COLORS.map((color, i) =>
        i < value ? (
          <span key={i} className="size-2.5 rounded-full" style={{ backgroundColor: color }} />
        ) : (
          <span key={i} className="size-1.5 rounded-full bg-slate-200 dark:bg-white/15" />
        ),
      )}
    </span>
  );
}

export function QuestionStep({
  step,
  question,
  selected,
  disabled,
  error,
  onBack,
  onAnswer,
}: QuestionStepProps) {
  return (
    <StepFrame
      position={step + 1}
      title={question.question}
      onBack={onBack}
      accent={{ label: CATEGORY_LABELS[question.key], color: question.color }}
      hint="Sélectionnez une réponse pour continuer"
      error={error}
    >
      <div className="mb-4 flex items-center justify-center gap-3 text-xs font-semibold text-slate-400 dark:text-slate-500">
        <span>Négatif</span>
        <span className="flex gap-1.5">
          {SCALE_COLORS.map((color) => (
            <span
              key={color}
              className="size-2.5 rounded-full"
              style={{ backgroundColor: color }}
            />
          ))}
        </span>
        <span>Positif</span>
      </div>
      <div className="grid gap-2.5">
        {question.answers.map((label, i) => {
          const value = i + 1;
          const isSelected = selected === value;
          return (
            <button
              key={label}
              type="button"
              disabled={disabled}
              aria-pressed={isSelected}
              onClick={() => onAnswer(value)}
              className={cn(
                'flex items-center gap-4 rounded-2xl border-2 px-5 py-3.5 text-left transition disabled:cursor-not-allowed disabled:opacity-60',
                isSelected
                  ? 'border-[var(--scale)] bg-[var(--scale-bg)] dark:bg-[color-mix(in_srgb,var(--scale)_16%,transparent)]'
                  : 'border-slate-200 hover:border-slate-300 hover:bg-slate-50 dark:border-night-line dark:hover:border-white/20 dark:hover:bg-white/[0.03]',
              )}
              style={{
                ['--scale' as string]: SCALE_COLORS[i],
                ['--scale-bg' as string]: SCALE_BACKGROUNDS[i],
              }}
            >
              <ValueDots value={value} />
              <span className="flex-1 text-[15px] font-semibold">{label}</span>
              <span
                className={cn(
                  'flex size-6 items-center justify-center rounded-full border-2 transition',
                  isSelected
                    ? 'border-[var(--scale)] bg-[var(--scale)] text-white'
                    : 'border-slate-300 dark:border-white/20',
                )}
              >
                {isSelected && <Check className="size-3.5" strokeWidth={3} />}
              </span>
            </button>
          );
        })}
      </div>
    </StepFrame>
  );
}
