import { ArrowLeft, CheckCircle2, Coins } from 'lucide-react';
import type { ReactNode } from 'react';
import { useNavigate } from 'react-router';

import { Button } from '@/components/ui/button';
import {
  type AbsenceStatus,
  CATEGORY_LABELS,
  CATEGORY_QUESTIONS,
  type CheckinStatusValue,
  scoreTier,
  situationOf,
} from '@/lib/checkin/dimensions';

import { useRewardSettings } from '@/lib/zidaz/hooks';

import { RingGauge } from './ring-gauge';
import { SITUATION_ICONS } from './situation-step';

/** The organisation's reward for this kind of check-in: what the server pays; none at 0. */
function Badges({ kind }: { kind: 'working' | 'absence' }) {
  const rewards = useRewardSettings();
  const reward = kind === 'working' ? rewards.checkinReward : rewards.checkinAbsenceReward;
  return (
    <div className="flex justify-center gap-2">
      <span className="inline-flex items-center gap-1.5 rounded-full bg-emerald-100 px-3 py-1 text-sm font-bold text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300">
        <CheckCircle2 className="size-4" /> Enregistré
      </span>
      {reward > 0 && (
        <span className="inline-flex items-center gap-1.5 rounded-full bg-amber-100 px-3 py-1 text-sm font-bold text-amber-700 dark:bg-amber-500/15 dark:text-amber-300">
          <Coins className="size-4" /> +{reward} ɱ
        </span>
      )}
    </div>
  );
}

function FullScreen({ children }: { children: ReactNode }) {
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center overflow-y-auto bg-gradient-to-br from-indigo-50 via-white to-violet-100 p-6 dark:from-night dark:via-[#12142a] dark:to-[#1d1440]">
      <section className="w-full max-w-md animate-slide-up rounded-[32px] border border-white/70 bg-white/90 p-8 text-center shadow-2xl shadow-indigo-200/50 backdrop-blur dark:border-night-line dark:bg-night-raised/90 dark:shadow-none">
        {children}
      </section>
    </div>
  );
}

function CloseButton() {
  const navigate = useNavigate();
  return (
    <Button size="lg" className="mt-8 w-full" onClick={() => navigate('/dashboard')}>
      Fermer
    </Button>
  );
}

const ABSENCE_TEXTS: Record<AbsenceStatus, { title: string; message: string }> = {
  on_leave: {
    title: 'Profitez bien !',
    message: 'Votre absence a été enregistrée. Reposez-vous bien !',
  },
  sick: {
    title: 'Prenez soin de vous',
    message: 'Votre absence a été enregistrée. Bon rétablissement !',
  },
};

export function AbsenceResult({ status }: { status: AbsenceStatus }) {
  const situation = situationOf(status);
  const Icon = SITUATION_ICONS[status];
  const text = ABSENCE_TEXTS[status];
  return (
    <FullScreen>
      <Badges kind="absence" />
      <div
        className="mx-auto mt-8 flex size-24 items-center justify-center rounded-[28px]"
        style={{ backgroundColor: `${situation.color}22`, color: situation.color }}
      >
        <Icon className="size-12" />
      </div>
      <h1 className="mt-6 text-3xl font-extrabold tracking-tight">{text.title}</h1>
      <p className="mt-3 text-[15px] leading-relaxed text-slate-600 dark:text-slate-300">
        {text.message}
      </p>
      <CloseButton />
    </FullScreen>
  );
}

export function WorkingResult({
  score,
  answers,
}: {
  score: number;
  answers: Record<string, number>;
}) {
  const tier = scoreTier(score);
  return (
    <FullScreen>
      <Badges kind="working" />
      <RingGauge
        className="mt-8"
        fraction={score / 5}
        color={tier.ring}
        colorEnd={tier.gradientEnd}
        radius={64}
        strokeWidth={14}
        animateMs={700}
      >
        <span className="text-4xl font-extrabold tabular-nums" style={{ color: tier.ring }}>
          {score.toFixed(1)}
        </span>
        <span className="text-sm font-semibold text-slate-400">/5</span>
      </RingGauge>
      <h1 className="mt-5 text-3xl font-extrabold tracking-tight">{tier.title}</h1>
      <div className="mt-6 rounded-2xl bg-slate-50 p-4 text-left dark:bg-white/[0.04]">
        <h2 className="mb-2 text-xs font-bold uppercase tracking-wider text-slate-400">
          Vos scores
        </h2>
        <ul className="divide-y divide-slate-200/70 dark:divide-white/5">
          {CATEGORY_QUESTIONS.map((q) => (
            <li key={q.key} className="flex items-center gap-3 py-2 text-sm">
              <span className="size-2.5 rounded-full" style={{ backgroundColor: q.color }} />
              <span className="flex-1 font-medium">{CATEGORY_LABELS[q.key]}</span>
              <span className="font-bold tabular-nums">{answers[q.key]}</span>
            </li>
          ))}
        </ul>
      </div>
      <CloseButton />
    </FullScreen>
  );
}

export function AlreadyDoneCard({
  weekLabel,
  score,
}: {
  weekLabel: string;
  score: number | undefined;
}) {
  const navigate = useNavigate();
  return (
    <section className="mx-auto w-full max-w-lg animate-fade-in rounded-[28px] border border-slate-200 bg-white p-10 text-center shadow-xl shadow-slate-200/60 dark:border-night-line dark:bg-night-raised dark:shadow-none">
      <div className="mx-auto flex size-16 items-center justify-center rounded-2xl bg-emerald-100 text-emerald-600 dark:bg-emerald-500/15 dark:text-emerald-400">
        <CheckCircle2 className="size-8" />
      </div>
      <h1 className="mt-6 text-2xl font-extrabold tracking-tight">Déjà fait cette semaine</h1>
      <p className="mt-3 text-[15px] text-slate-600 dark:text-slate-300">
        Check-in complété pour {weekLabel}.
        {typeof score === 'number' && ` Score : ${score.toFixed(1)}/5`}
      </p>
      <Button variant="secondary" size="lg" className="mt-8" onClick={() => navigate('/dashboard')}>
        <ArrowLeft className="size-4" /> Retour au dashboard
      </Button>
    </section>
  );
}

export type SubmittedResult =
  | { kind: 'working'; score: number; answers: Record<string, number> }
  | { kind: 'absence'; status: Exclude<CheckinStatusValue, 'working'> };
