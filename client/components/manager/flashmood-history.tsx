import { Clock, History, Lock, MessageSquare, Star } from 'lucide-react';
import { useEffect, useState } from 'react';

import { PlaceholderStack } from '@/components/checkin/placeholders';
import { cn } from '@/components/ui/cn';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  type FlashMood,
  isOpenForAnswers,
  subscribeToAllFlashMoods,
} from '@/lib/flashmood/flashmood-service';
import {
  flashMoodParticipation,
  flashMoodResult,
  formatTimeLeft,
} from '@/lib/manager/flashmood-results';
import { toDateOrNull } from '@/lib/time-values';

import { FlashMoodReminderButton } from './flashmood-reminder';
import { ManagerCard, TONE_TEXT } from './parts';

const MINUTE_MS = 60_000;

/** The current time, refreshed every minute for the time left. */
function useMinuteClock(): Date {
  const [now, setNow] = useState(() => new Date());
  useEffect(() => {
    const timer = setInterval(() => setNow(new Date()), MINUTE_MS);
    return () => clearInterval(timer);
  }, []);
  return now;
}

/** "Historique FlashMood": live results of every flash mood of the organisation. */
export function FlashMoodHistory() {
  const { orgId } = useRequiredAuth();
  const [moods, setMoods] = useState<FlashMood[] | null>(null);
  const [tab, setTab] = useState<'running' | 'done'>('running');
  const now = useMinuteClock();

  useEffect(
    () =>
      subscribeToAllFlashMoods(orgId, setMoods, (error) =>
        // The placeholders stay: there is nothing better to show without the list.
        console.error('[flashmood] History subscription error:', error),
      ),
    [orgId],
  );

  const running = (moods ?? []).filter((m) => m.status === 'active');
  const done = (moods ?? []).filter((m) => m.status !== 'active');
  const responses = (moods ?? []).reduce((sum, m) => sum + (m.responseCount ?? 0), 0);
  const shown = tab === 'running' ? running : done;

  return (
    <section aria-label="Historique FlashMood" className="flex flex-col gap-5">
      <div>
        <h2 className="flex items-center gap-2 text-xl font-bold">
          <History className="size-5 text-emerald-500" />
          Historique FlashMood
        </h2>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          Résultats en direct et sondages passés
        </p>
      </div>
      <div className="grid grid-cols-3 gap-3">
        <Figure label="En cours" value={moods ? running.length : null} tone="text-emerald-500" />
        <Figure label="Terminés" value={moods ? done.length : null} tone="text-slate-500" />
        <Figure label="Réponses totales" value={moods ? responses : null} tone="text-indigo-500" />
      </div>
      <div role="tablist" className="flex gap-2 rounded-2xl bg-slate-100 p-1 dark:bg-white/5">
        {(
          [
            ['running', `En cours (${running.length})`],
            ['done', `Terminés (${done.length})`],
          ] as const
        ).map(([key, label]) => (
          <button
            key={key}
            type="button"
            role="tab"
            aria-selected={tab === key}
            onClick={() => setTab(key)}
            className={cn(
              'h-10 flex-1 rounded-xl text-sm font-semibold transition',
              tab === key
                ? 'bg-white shadow-sm dark:bg-night-raised'
                : 'text-slate-500 hover:text-slate-800 dark:text-slate-400 dark:hover:text-white',
            )}
          >
            {label}
          </button>
        ))}
      </div>
      {moods === null ? (
        <PlaceholderStack count={3} className="h-40" />
      ) : shown.length === 0 ? (
        <ManagerCard className="flex flex-col items-center py-12 text-center">
          <MessageSquare className="size-8 text-slate-400" />
          <p className="mt-3 font-semibold">
            {tab === 'running' ? 'Aucun sondage en cours' : 'Aucun sondage terminé'}
          </p>
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
            Créez un FlashMood pour sonder votre équipe
          </p>
        </ManagerCard>
      ) : (
        <ul className="flex flex-col gap-4">
          {shown.map((mood) => (
            <li key={mood.id}>
              <FlashMoodCard mood={mood} now={now} />
            </li>
          ))}
        </ul>
      )}
    </section>
  );
}

function Figure({ label, value, tone }: { label: string; value: number | null; tone: string }) {
  return (
    <ManagerCard className="px-4 py-4 text-center">
      <p className={cn('text-2xl font-extrabold tabular-nums', tone)}>{value ?? '–'}</p>
      <p className="text-xs font-semibold text-slate-500 dark:text-slate-400">{label}</p>
    </ManagerCard>
  );
}

const SHORT_DAY = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short' });

function FlashMoodCard({ mood, now }: { mood: FlashMood; now: Date }) {
  const open = isOpenForAnswers(mood, now);
  const result = flashMoodResult(mood);
  const participation = flashMoodParticipation(mood, now);
  const created = toDateOrNull(mood.createdAt);
  const isRating = mood.questionType === 'rating';
  return (
    <ManagerCard label={mood.question} className="flex flex-col gap-4">
      <div className="flex flex-wrap items-center gap-2 text-xs font-semibold">
        <span
          className={cn(
            'rounded-full px-2.5 py-1',
            isRating
              ? 'bg-amber-500/15 text-amber-700 dark:text-amber-300'
              : 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-300',
          )}
        >
          {isRating ? 'Note 1-5' : 'Oui/Non'}
        </span>
        <span
          className={cn(
            'rounded-full px-2.5 py-1',
            open
              ? 'bg-indigo-500/15 text-indigo-700 dark:text-indigo-300'
              : 'bg-slate-100 text-slate-600 dark:bg-white/10 dark:text-slate-300',
          )}
        >
          {open ? 'En cours' : 'Terminé'}
        </span>
        {open && (
          <span className="flex items-center gap-1 text-slate-500 dark:text-slate-400">
            <Clock className="size-3.5" />
            {formatTimeLeft(mood.expiresAt, now)}
          </span>
        )}
        {created && <span className="ml-auto text-slate-400">{SHORT_DAY.format(created)}</span>}
      </div>
      <p className="line-clamp-2 text-[15px] font-semibold">{mood.question}</p>
      {result?.kind === 'yes_no' && (
        <div className="flex flex-col gap-2">
          <p className={cn('text-2xl font-extrabold', TONE_TEXT[result.tone])}>
            {`${result.headline}% Oui`}
          </p>
          <Bar label="Oui" percent={result.yes} color="bg-emerald-500" />
          <Bar label="Non" percent={result.no} color="bg-red-500" />
        </div>
      )}
      {result?.kind === 'hidden' && (
        <p className="flex items-center gap-2 text-sm font-semibold text-slate-500 dark:text-slate-400">
          <Lock className="size-4" />
          {`Résultats visibles à partir de ${result.threshold} réponses`}
        </p>
      )}
      {result?.kind === 'rating' && (
        <p className="flex items-baseline gap-2">
          <Star className={cn('size-5 self-center', TONE_TEXT[result.tone])} />
          <span className={cn('text-2xl font-extrabold', TONE_TEXT[result.tone])}>
            {`${result.average}/5`}
          </span>
          <span className="text-sm text-slate-500 dark:text-slate-400">note moyenne</span>
        </p>
      )}
      <div>
        <div className="mb-1 flex justify-between text-xs font-semibold text-slate-500 dark:text-slate-400">
          <span>{`${mood.responseCount ?? 0}/${mood.targetCount ?? 0}`}</span>
          <span>{`${participation.percent}%`}</span>
        </div>
        <div className="h-2 rounded-full bg-slate-100 dark:bg-white/10">
          <div
            className="h-full rounded-full bg-indigo-500"
            style={{ width: `${participation.bar}%` }}
          />
        </div>
      </div>
      {participation.pending !== null && (
        <FlashMoodReminderButton flashMoodId={mood.id} pending={participation.pending} />
      )}
    </ManagerCard>
  );
}

function Bar({ label, percent, color }: { label: string; percent: number; color: string }) {
  return (
    <div className="flex items-center gap-3 text-sm">
      <span className="w-8 font-semibold">{label}</span>
      <div className="h-2 flex-1 rounded-full bg-slate-100 dark:bg-white/10">
        <div className={cn('h-full rounded-full', color)} style={{ width: `${percent}%` }} />
      </div>
      <span className="w-12 text-right whitespace-nowrap tabular-nums">{`${percent} %`}</span>
    </div>
  );
}
