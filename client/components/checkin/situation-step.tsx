import { Briefcase, HeartPulse, type LucideIcon, Palmtree } from 'lucide-react';

import { type CheckinStatusValue, SITUATIONS } from '@/lib/checkin/dimensions';

import { StepFrame } from './step-frame';

export const SITUATION_ICONS: Record<CheckinStatusValue, LucideIcon> = {
  working: Briefcase,
  on_leave: Palmtree,
  sick: HeartPulse,
};

interface SituationStepProps {
  disabled: boolean;
  error: string | null;
  onChoose: (status: CheckinStatusValue) => void;
}

export function SituationStep({ disabled, error, onChoose }: SituationStepProps) {
  return (
    <StepFrame
      position={1}
      title="Comment se passe ta semaine ?"
      hint="Sélectionnez votre situation"
      error={error}
      errorPlacement="below-choices"
    >
      <div className="grid gap-3">
        {SITUATIONS.map((s) => {
          const Icon = SITUATION_ICONS[s.value];
          return (
            <button
              key={s.value}
              type="button"
              disabled={disabled}
              onClick={() => onChoose(s.value)}
              className="group flex items-center gap-5 rounded-2xl border-2 border-slate-200 bg-white px-5 py-4 text-left transition hover:-translate-y-0.5 hover:shadow-lg disabled:cursor-not-allowed disabled:opacity-60 disabled:hover:translate-y-0 dark:border-night-line dark:bg-white/[0.02]"
              style={{ ['--situation' as string]: s.color }}
            >
              <span
                className="flex size-14 shrink-0 items-center justify-center rounded-2xl text-white shadow-md"
                style={{ backgroundColor: s.color }}
              >
                <Icon className="size-7" />
              </span>
              <span className="flex-1">
                <span className="block text-lg font-bold">{s.label}</span>
                <span className="block text-sm text-slate-500 dark:text-slate-400">
                  {s.description}
                </span>
              </span>
              <span
                className="size-3 rounded-full opacity-0 transition group-hover:opacity-100"
                style={{ backgroundColor: s.color }}
              />
            </button>
          );
        })}
      </div>
    </StepFrame>
  );
}
