import {
  CalendarPlus,
  ChevronRight,
  Gamepad2,
  Gift,
  HeartHandshake,
  type LucideIcon,
  Swords,
  Target,
  TrendingDown,
  TrendingUp,
  Minus,
  Zap,
} from 'lucide-react';
import type { ReactNode } from 'react';
import { Link } from 'react-router';

import { RingGauge } from '@/components/checkin/ring-gauge';
import { cn } from '@/components/ui/cn';
import {
  countActiveDaysInWindow,
  dailyChange,
  type EngagementSnapshot,
  levelById,
  MOOD_LEVELS,
} from '@/lib/pulse/levels';

import { LEVEL_ICONS } from './level-icon';

const LEADER_COLOR = levelById('leader').color;

export function Card({ children, className }: { children: ReactNode; className?: string }) {
  return (
    <section
      className={cn(
        'rounded-[28px] border border-slate-200 bg-white p-7 shadow-sm dark:border-night-line dark:bg-night-raised',
        className,
      )}
    >
      {children}
    </section>
  );
}

function ChangeChip({ change }: { change: number }) {
  const [Icon, tone, text]: [LucideIcon, string, string] =
    change > 0
      ? [
          TrendingUp,
          'bg-emerald-100 text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300',
          `+${change} vs hier`,
        ]
      : change < 0
        ? [
            TrendingDown,
            'bg-red-100 text-red-700 dark:bg-red-500/15 dark:text-red-300',
            `${change} vs hier`,
          ]
        : [Minus, 'bg-slate-100 text-slate-600 dark:bg-white/10 dark:text-slate-300', '+0 vs hier'];
  return (
    <span
      className={cn(
        'inline-flex items-center gap-1.5 rounded-full px-3 py-1 text-sm font-bold',
        tone,
      )}
    >
      <Icon className="size-4" /> {text}
    </span>
  );
}

export function ScoreCard({ snapshot }: { snapshot: EngagementSnapshot }) {
  const level = levelById(snapshot.level);
  const Icon = LEVEL_ICONS[level.id];
  const clamped = Math.min(100, Math.max(0, snapshot.moodScore));
  return (
    <Card className="flex items-center gap-8">
      <RingGauge
        fraction={clamped / 100}
        color={level.color}
        radius={70}
        strokeWidth={14}
        animateMs={900}
      >
        <span className="text-5xl font-extrabold tabular-nums" style={{ color: level.color }}>
          {Math.round(clamped)}
        </span>
        <span className="text-sm font-semibold text-slate-400">/100</span>
      </RingGauge>
      <div className="flex-1">
        <div
          className="flex items-center gap-2.5 text-2xl font-extrabold"
          style={{ color: level.color }}
        >
          <Icon className="size-7" /> {level.label}
        </div>
        <p className="mt-2 text-[15px] text-slate-600 dark:text-slate-300">{level.description}</p>
        <div className="mt-4">
          <ChangeChip change={dailyChange(snapshot)} />
        </div>
      </div>
    </Card>
  );
}

export function RegularityCard({
  snapshot,
  now = new Date(),
}: {
  snapshot: EngagementSnapshot;
  now?: Date;
}) {
  const a7 = countActiveDaysInWindow(snapshot.recentActions, 7, now);
  const a30 = countActiveDaysInWindow(snapshot.recentActions, 30, now);
  const driverGate = snapshot.regularityGate === 'driver_gate';
  const target = driverGate ? 5 : 7;
  const text = driverGate
    ? `Sois actif ${target} jours sur 7 pour viser Leader.`
    : `Sois actif 7 jours sur 7 pour atteindre le score maximum (ou 21 jours sur les 30 derniers, déjà ${a30}/21).`;
  const done = Math.min(a7, target);
  return (
    <Card>
      <div className="flex items-center gap-3">
        <span
          className="flex size-10 items-center justify-center rounded-xl"
          style={{ backgroundColor: `${LEADER_COLOR}22`, color: LEADER_COLOR }}
        >
          <Zap className="size-5" />
        </span>
        <h2 className="text-lg font-bold">Plafond régularité actif</h2>
      </div>
      <p className="mt-3 text-[15px] text-slate-600 dark:text-slate-300">{text}</p>
      <div className="mt-4 flex items-center gap-4">
        <div className="h-3 flex-1 overflow-hidden rounded-full bg-slate-100 dark:bg-white/10">
          <div
            data-testid="regularity-bar"
            className="h-full rounded-full"
            style={{
              width: `${Math.max(2, (done / target) * 100)}%`,
              backgroundColor: LEADER_COLOR,
            }}
          />
        </div>
        <span className="text-sm font-bold tabular-nums" style={{ color: LEADER_COLOR }}>
          {done}/{target} jours
        </span>
      </div>
    </Card>
  );
}

export function LevelLadder({ snapshot }: { snapshot: EngagementSnapshot }) {
  const current = levelById(snapshot.level);
  const currentIndex = MOOD_LEVELS.indexOf(current);
  return (
    <Card>
      <h2 className="text-lg font-bold">Votre niveau de pulse</h2>
      <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
        6 niveaux à débloquer, il suffit de créer l'ambiance !
      </p>
      <ol className="mt-5 grid gap-2">
        {MOOD_LEVELS.map((level, i) => {
          const Icon = LEVEL_ICONS[level.id];
          const unlocked = i <= currentIndex;
          const isCurrent = level === current;
          return (
            <li
              key={level.id}
              className={cn(
                'flex items-center gap-4 rounded-2xl border-2 px-4 py-3 transition',
                isCurrent ? 'shadow-md' : 'border-transparent',
              )}
              style={
                isCurrent
                  ? { borderColor: level.color, backgroundColor: `${level.color}14` }
                  : undefined
              }
            >
              <span
                className={cn(
                  'flex size-9 items-center justify-center rounded-xl',
                  !unlocked && 'bg-slate-100 text-slate-400 dark:bg-white/5 dark:text-slate-600',
                )}
                style={
                  unlocked ? { backgroundColor: `${level.color}22`, color: level.color } : undefined
                }
              >
                <Icon className="size-5" />
              </span>
              <span
                className={cn(
                  'flex-1 font-bold',
                  !unlocked && 'text-slate-400 dark:text-slate-600',
                )}
                style={unlocked ? { color: level.color } : undefined}
              >
                {level.label}
              </span>
              {isCurrent && (
                <span
                  className="rounded-full px-2.5 py-0.5 text-xs font-bold text-white"
                  style={{ backgroundColor: level.color }}
                >
                  Toi · {Math.round(snapshot.moodScore)}
                </span>
              )}
              <span className="w-16 text-right text-sm tabular-nums text-slate-400">
                {level.range[0]}–{level.range[1]}
              </span>
            </li>
          );
        })}
      </ol>
    </Card>
  );
}

interface Action {
  text: string;
  icon: LucideIcon;
  to?: string;
}

const ACTIONS: readonly Action[] = [
  { text: 'Créer des événements', icon: CalendarPlus, to: '/create-event' },
  { text: 'Défier ses collègues', icon: Swords, to: '/create-challenge' },
  { text: 'Participer aux jeux', icon: Gamepad2, to: '/dashboard?tab=games' },
  { text: 'Être généreux avec ses collègues', icon: Gift },
  { text: 'Participer aux pronostics', icon: Target, to: '/dashboard?tab=pronos' },
  { text: 'Donner son mood régulièrement', icon: HeartHandshake, to: '/checkin' },
];

const ACTION_ROW =
  'flex w-full items-center gap-3 rounded-2xl border border-slate-200 px-4 py-3 text-left text-[15px] font-semibold transition hover:border-brand/40 hover:bg-brand/5 dark:border-night-line dark:hover:bg-white/[0.04]';

export function ActionsCard({ onGift }: { onGift: () => void }) {
  return (
    <Card>
      <h2 className="text-lg font-bold">Comment augmenter son Pulse ?</h2>
      <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">Passe à l'action ✨</p>
      <div className="mt-5 grid gap-2 sm:grid-cols-2">
        {ACTIONS.map(({ text, icon: Icon, to }) => {
          const content = (
            <>
              <span className="flex size-9 items-center justify-center rounded-xl bg-brand/10 text-brand">
                <Icon className="size-5" />
              </span>
              <span className="flex-1">{text}</span>
              <ChevronRight className="size-4 text-slate-400" />
            </>
          );
          return to ? (
            <Link key={text} to={to} className={ACTION_ROW}>
              {content}
            </Link>
          ) : (
            <button key={text} type="button" onClick={onGift} className={ACTION_ROW}>
              {content}
            </button>
          );
        })}
      </div>
    </Card>
  );
}
