import { ArrowLeft } from 'lucide-react';
import type { ReactNode } from 'react';

export const TOTAL_STEPS = 6;

interface StepFrameProps {
  /** 1-based position shown in the progress. */
  position: number;
  title: string;
  onBack?: () => void;
  accent?: { label: string; color: string };
  children: ReactNode;
  hint: string;
  error?: string | null;
  /** Where the error goes: above the hint (questions) or under the choices (situation). */
  errorPlacement?: 'above-hint' | 'below-choices';
}

/** The frame shared by the check-in's steps: progress, title, subtitle, content, hint. */
export function StepFrame({
  position,
  title,
  onBack,
  accent,
  children,
  hint,
  error,
  errorPlacement = 'above-hint',
}: StepFrameProps) {
  const errorLine = error ? (
    <p
      role="alert"
      className="mt-5 rounded-2xl bg-red-50 px-4 py-3 text-center text-sm font-semibold text-red-600 dark:bg-red-500/10 dark:text-red-400"
    >
      {error}
    </p>
  ) : null;
  return (
    <section className="mx-auto w-full max-w-2xl animate-fade-in rounded-[28px] border border-slate-200 bg-white p-8 shadow-xl shadow-slate-200/60 dark:border-night-line dark:bg-night-raised dark:shadow-none">
      <div className="flex items-center gap-4">
        {onBack ? (
          <button
            type="button"
            onClick={onBack}
            aria-label="Retour"
            className="flex size-10 shrink-0 items-center justify-center rounded-xl text-slate-500 transition hover:bg-slate-100 hover:text-slate-900 dark:text-slate-400 dark:hover:bg-white/10 dark:hover:text-white"
          >
            <ArrowLeft className="size-5" />
          </button>
        ) : (
          <span className="size-10 shrink-0" />
        )}
        <div
          className="h-2 flex-1 overflow-hidden rounded-full bg-slate-100 dark:bg-white/10"
          role="progressbar"
          aria-valuemin={1}
          aria-valuemax={TOTAL_STEPS}
          aria-valuenow={position}
        >
          <div
            className="h-full rounded-full bg-gradient-to-r from-indigo-500 to-brand transition-all duration-300"
            style={{ width: `${(position / TOTAL_STEPS) * 100}%` }}
          />
        </div>
        <span className="w-10 text-right text-sm font-bold tabular-nums text-slate-500 dark:text-slate-400">
          {position}/{TOTAL_STEPS}
        </span>
      </div>

      <div className="mt-8 text-center">
        {accent && (
          <span
            className="inline-flex items-center gap-2 rounded-full px-3 py-1 text-xs font-bold uppercase tracking-wide"
            style={{ color: accent.color, backgroundColor: `${accent.color}1A` }}
          >
            <span className="size-2 rounded-full" style={{ backgroundColor: accent.color }} />
            {accent.label}
          </span>
        )}
        <h1 className="mt-4 text-[28px] font-extrabold leading-tight tracking-tight">{title}</h1>
        <p className="mt-2 text-[15px] text-slate-500 dark:text-slate-400">
          Votre honnêteté est précieuse ✨
        </p>
      </div>

      <div className="mt-8">{children}</div>
      {errorPlacement === 'below-choices' && errorLine}
      {errorPlacement === 'above-hint' && errorLine}
      <p className="mt-6 text-center text-sm text-slate-400 dark:text-slate-500">{hint}</p>
    </section>
  );
}
