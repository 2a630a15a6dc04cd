import { CalendarDays } from 'lucide-react';

import { cn } from '@/components/ui/cn';
import type { Checkin } from '@/lib/checkin/checkin-service';
import { CATEGORY_LABELS, type CategoryKey } from '@/lib/checkin/dimensions';
import { formatWeekKey } from '@/lib/checkin/week';

type Tone = 'good' | 'fair' | 'low' | 'neutral';

export function scoreTone(score: number | undefined): Tone {
  if (typeof score !== 'number') return 'neutral';
  if (score >= 4) return 'good';
  if (score >= 3) return 'fair';
  return 'low';
}

const CARD_TONES: Record<Tone, string> = {
  good: 'border-emerald-200 bg-emerald-50/60 dark:border-emerald-500/25 dark:bg-emerald-500/[0.06]',
  fair: 'border-amber-200 bg-amber-50/60 dark:border-amber-500/25 dark:bg-amber-500/[0.06]',
  low: 'border-red-200 bg-red-50/60 dark:border-red-500/25 dark:bg-red-500/[0.06]',
  neutral: 'border-slate-200 bg-white dark:border-night-line dark:bg-night-raised',
};

const TEXT_TONES: Record<Tone, string> = {
  good: 'text-emerald-600 dark:text-emerald-400',
  fair: 'text-amber-600 dark:text-amber-400',
  low: 'text-red-600 dark:text-red-400',
  neutral: 'text-slate-500',
};

const ABSENCE_BADGES: Record<string, string> = {
  on_leave: 'En conge',
  sick: 'Arret maladie',
};

const DATE_FORMAT = new Intl.DateTimeFormat('fr-FR', {
  day: 'numeric',
  month: 'long',
  year: 'numeric',
});

function shortLabel(key: string): string {
  const label = CATEGORY_LABELS[key as CategoryKey];
  return label ? label.split(' ')[0] : key;
}

export function HistoryCard({ checkin }: { checkin: Checkin }) {
  const tone = scoreTone(checkin.score);
  const badge = ABSENCE_BADGES[checkin.status];
  return (
    <article className={cn('rounded-3xl border p-5 shadow-sm transition', CARD_TONES[tone])}>
      <div className="flex items-start justify-between gap-3">
        <div>
          <h2 className="text-base font-bold">{formatWeekKey(checkin.weekKey)}</h2>
          {badge && (
            <span className="mt-1.5 inline-block rounded-full bg-slate-100 px-2.5 py-0.5 text-xs font-semibold text-slate-600 dark:bg-white/10 dark:text-slate-300">
              {badge}
            </span>
          )}
        </div>
        {typeof checkin.score === 'number' && (
          <span className={cn('text-3xl font-extrabold tabular-nums', TEXT_TONES[tone])}>
            {checkin.score.toFixed(1)}
          </span>
        )}
      </div>
      {checkin.answers && (
        <div className="mt-4 grid grid-cols-5 gap-2">
          {Object.entries(checkin.answers).map(([key, value]) => (
            <div
              key={key}
              className="rounded-xl bg-white/80 px-1 py-2 text-center dark:bg-white/[0.04]"
            >
              <div className="truncate text-[11px] font-medium text-slate-500 dark:text-slate-400">
                {shortLabel(key)}
              </div>
              <div className={cn('text-base font-bold', TEXT_TONES[scoreTone(value)])}>{value}</div>
            </div>
          ))}
        </div>
      )}
      <p className="mt-4 flex items-center gap-1.5 text-xs text-slate-400">
        <CalendarDays className="size-3.5" />
        {DATE_FORMAT.format(checkin.submittedAt)}
      </p>
    </article>
  );
}
