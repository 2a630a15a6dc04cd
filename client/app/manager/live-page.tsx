import {
  Activity,
  ArrowDownRight,
  ArrowRight,
  ArrowUpRight,
  Radio,
  ShieldAlert,
  Sparkles,
  TrendingDown,
  TrendingUp,
  UserMinus,
} from 'lucide-react';
import type { ReactNode } from 'react';
import { Link } from 'react-router';

import { Placeholder } from '@/components/checkin/placeholders';
import { RingGauge } from '@/components/checkin/ring-gauge';
import { KpiInfoButton } from '@/components/manager/kpi-library';
import {
  AnonymisedNotice,
  LoadError,
  ManagerCard,
  PageHeading,
  TONE_TEXT,
  useScopeName,
} from '@/components/manager/parts';
import { cn } from '@/components/ui/cn';
import { KPI_THRESHOLDS, pulseRingColor } from '@/lib/manager/kpi-catalogue';
import {
  absenceSummary,
  activityLines,
  dimensionLines,
  isNumber,
  pulseRingFraction,
  pulseThresholdNote,
  signedOneDecimal,
  splitInsights,
  thresholdTone,
} from '@/lib/manager/live-view';
import { useManagerScope } from '@/lib/manager/manager-state';
import {
  anonymityThresholdOf,
  type ManagerInsight,
  type ManagerWeeklyStats,
} from '@/lib/manager/stats-types';
import { useManagerWeeklyStats } from '@/lib/manager/use-manager-stats';

import { usePageTitle } from './page-title';

/** "/manager/live": last week's figures for the chosen scope. */
export function LivePage() {
  usePageTitle('Live Hebdo');
  const { scope } = useManagerScope();
  const scopeName = useScopeName(scope);
  const { stats, isLoading, error, displayedWeekLabel, displayedWeekRange } =
    useManagerWeeklyStats(scope);

  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-5">
      <PageHeading icon={Radio} title={`Live Hebdo — ${scopeName}`}>
        <span className="font-semibold text-slate-700 dark:text-slate-200">
          {displayedWeekLabel}
        </span>
        <span className="mx-2">·</span>
        {displayedWeekRange}
      </PageHeading>
      {error ? (
        <LoadError />
      ) : isLoading ? (
        <div role="status" aria-label="Chargement" className="flex flex-col gap-5">
          <Placeholder className="h-56" />
          <div className="grid grid-cols-2 gap-5">
            <Placeholder className="h-40" />
            <Placeholder className="h-40" />
          </div>
          <Placeholder className="h-64" />
        </div>
      ) : stats?.isAnonymized ? (
        <AnonymisedNotice threshold={anonymityThresholdOf(stats)} />
      ) : (
        <LiveFigures stats={stats} scopeName={scopeName} />
      )}
    </div>
  );
}

function LiveFigures({
  stats,
  scopeName,
}: {
  stats: ManagerWeeklyStats | null;
  scopeName: string;
}) {
  return (
    <>
      <PulseCard stats={stats} scopeName={scopeName} />
      <div className="grid grid-cols-[repeat(auto-fit,minmax(240px,1fr))] gap-5">
        <MetricCard
          title="Mood moyen"
          kpi="mood"
          value={stats?.mood?.global}
          format={(v) => v.toFixed(1)}
          unit="/5"
          change={stats?.mood?.globalTrend}
          changeSuffix=""
          threshold={KPI_THRESHOLDS.mood}
          metric="mood"
        />
        <MetricCard
          title="Participation"
          kpi="participation"
          value={stats?.checkin?.rate}
          format={(v) => String(Math.round(v))}
          unit="%"
          change={stats?.checkin?.rateTrend}
          changeSuffix="%"
          threshold={KPI_THRESHOLDS.participation}
          metric="participation"
        />
      </div>
      <Absences stats={stats} />
      <Dimensions stats={stats} />
      <ActivityCard stats={stats} />
      <Signals stats={stats} />
    </>
  );
}

function TeamLink({ metric }: { metric: string }) {
  return (
    <Link
      to={`/manager/team-details?metric=${metric}`}
      className="inline-flex items-center gap-1 text-sm font-semibold text-indigo-600 hover:underline dark:text-indigo-300"
    >
      Détails par équipe <ArrowRight className="size-3.5" />
    </Link>
  );
}

function PulseCard({ stats, scopeName }: { stats: ManagerWeeklyStats | null; scopeName: string }) {
  const score = stats?.pulseScore;
  const delta = stats?.pulseDelta;
  const note = pulseThresholdNote(score);
  return (
    <ManagerCard label="Pulse Score" className="flex items-center gap-8">
      <RingGauge
        fraction={pulseRingFraction(score)}
        color={pulseRingColor}
        radius={72}
        strokeWidth={14}
        animateMs={700}
      >
        <span className="text-4xl font-extrabold tabular-nums">
          {isNumber(score) ? Math.round(score) : '--'}
        </span>
        <span className="text-sm text-slate-500 dark:text-slate-400">/100</span>
      </RingGauge>
      <div className="flex min-w-0 flex-1 flex-col gap-2.5">
        <div className="flex items-start justify-between gap-2">
          <div>
            <h2 className="flex items-center gap-2 text-lg font-bold">
              <Activity className="size-5 text-indigo-500" />
              Pulse Score
            </h2>
            <p className="text-sm text-slate-500 dark:text-slate-400">{scopeName}</p>
          </div>
          <KpiInfoButton kpiKeys={['pulse']} />
        </div>
        {stats?.pulseLabel && <p className="text-[15px] font-semibold">{stats.pulseLabel}</p>}
        {isNumber(delta) && delta !== 0 && (
          <span
            className={cn(
              'inline-flex w-fit items-center gap-1.5 rounded-full px-2.5 py-1 text-xs font-bold',
              delta > 0
                ? 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-300'
                : 'bg-red-500/15 text-red-700 dark:text-red-300',
            )}
          >
            {delta > 0 ? (
              <TrendingUp className="size-3.5" />
            ) : (
              <TrendingDown className="size-3.5" />
            )}
            {`${signedOneDecimal(delta)} pt vs sem. dernière`}
          </span>
        )}
        {note && <p className={cn('text-sm font-semibold', TONE_TEXT[note.tone])}>{note.text}</p>}
        <TeamLink metric="pulse" />
      </div>
    </ManagerCard>
  );
}

function MetricCard({
  title,
  kpi,
  value,
  format,
  unit,
  change,
  changeSuffix,
  threshold,
  metric,
}: {
  title: string;
  kpi: 'mood' | 'participation';
  value: number | null | undefined;
  format: (v: number) => string;
  unit: string;
  change: number | null | undefined;
  changeSuffix: string;
  threshold: { value: number; unit: string };
  metric: string;
}) {
  const known = isNumber(value);
  return (
    <ManagerCard label={title} className="flex flex-col gap-3">
      <div className="flex items-center justify-between">
        <h2 className="font-bold">{title}</h2>
        <KpiInfoButton kpiKeys={[kpi]} />
      </div>
      <p className="text-3xl font-extrabold tabular-nums">
        {known ? format(value) : '--'}
        <span className="ml-0.5 text-base font-semibold text-slate-500 dark:text-slate-400">
          {unit}
        </span>
      </p>
      {isNumber(change) && change !== 0 ? (
        <span
          className={cn(
            'inline-flex w-fit items-center gap-1 rounded-full px-2.5 py-1 text-xs font-bold',
            change > 0
              ? 'bg-emerald-500/15 text-emerald-700 dark:text-emerald-300'
              : 'bg-red-500/15 text-red-700 dark:text-red-300',
          )}
        >
          {change > 0 ? (
            <ArrowUpRight className="size-3.5" />
          ) : (
            <ArrowDownRight className="size-3.5" />
          )}
          {`${signedOneDecimal(change)}${changeSuffix}`}
        </span>
      ) : (
        <span className="text-xs text-slate-500 dark:text-slate-400">vs sem. dernière</span>
      )}
      {known && (
        <p className="text-sm">
          <span className={TONE_TEXT[thresholdTone(value, threshold.value)]}>
            {value >= threshold.value ? '✓' : '⚠'}
          </span>
          <span className="text-slate-500 dark:text-slate-400">
            {` Seuil : ${threshold.value}${threshold.unit}`}
          </span>
        </p>
      )}
      <TeamLink metric={metric} />
    </ManagerCard>
  );
}

function Absences({ stats }: { stats: ManagerWeeklyStats | null }) {
  const summary = absenceSummary(stats);
  if (summary.kind === 'none') return null;
  return (
    <ManagerCard label="Absences" className="flex items-center gap-4 py-4">
      <UserMinus className="size-5 text-slate-400" />
      {summary.kind === 'total' ? (
        <span className="font-semibold">{summary.text}</span>
      ) : (
        <span className="flex gap-4 font-semibold">
          {summary.onLeave && <span className={TONE_TEXT.warning}>{summary.onLeave}</span>}
          {summary.sick && <span className={TONE_TEXT.danger}>{summary.sick}</span>}
        </span>
      )}
    </ManagerCard>
  );
}

function Dimensions({ stats }: { stats: ManagerWeeklyStats | null }) {
  const lines = dimensionLines(stats);
  if (lines.length === 0) return null;
  return (
    <ManagerCard label="Mood par dimension">
      <div className="mb-4 flex items-center justify-between">
        <h2 className="font-bold">Mood par dimension</h2>
        <KpiInfoButton kpiKeys={['mood']} />
      </div>
      <ul className="flex flex-col gap-4">
        {lines.map((line) => {
          const color = line.low ? '#EF4444' : line.color;
          return (
            <li key={line.key} data-low={line.low || undefined}>
              <div className="mb-1.5 flex items-center justify-between text-sm">
                <span className={cn('font-semibold', line.low && TONE_TEXT.danger)}>
                  {line.label}
                </span>
                <span className="flex items-center gap-1.5 tabular-nums">
                  {line.trend > 0 && <ArrowUpRight className="size-4 text-emerald-500" />}
                  {line.trend < 0 && <ArrowDownRight className="size-4 text-red-500" />}
                  <span className={cn('font-bold', line.low && TONE_TEXT.danger)}>
                    {line.average.toFixed(1)}
                  </span>
                  <span className="text-slate-500 dark:text-slate-400">/5</span>
                </span>
              </div>
              <div className="relative h-2.5 rounded-full bg-slate-100 dark:bg-white/10">
                <div
                  className="h-full rounded-full"
                  style={{
                    width: `${Math.min(100, Math.max(0, (line.average / 5) * 100))}%`,
                    backgroundColor: color,
                  }}
                />
                <span
                  aria-hidden
                  className="absolute inset-y-[-3px] left-1/2 w-0.5 rounded bg-slate-400/70 dark:bg-slate-300/50"
                />
              </div>
            </li>
          );
        })}
      </ul>
    </ManagerCard>
  );
}

function ActivityCard({ stats }: { stats: ManagerWeeklyStats | null }) {
  const lines = activityLines(stats);
  return (
    <ManagerCard label="Activité cette semaine">
      <div className="mb-3 flex items-center justify-between">
        <h2 className="font-bold">Activité cette semaine</h2>
        <KpiInfoButton kpiKeys={['activity']} />
      </div>
      {lines.length === 0 ? (
        <p className="text-sm text-slate-500 dark:text-slate-400">Aucune activité cette semaine</p>
      ) : (
        <ul className="flex flex-col gap-2 text-sm">
          {lines.map((line) => (
            <li key={line} className="flex items-center gap-2">
              <span className="size-1.5 rounded-full bg-amber-500" />
              {line}
            </li>
          ))}
        </ul>
      )}
    </ManagerCard>
  );
}

const SIGNAL_STYLES = {
  critical: { box: 'border-red-500 bg-red-500/10', text: TONE_TEXT.danger },
  warning: { box: 'border-amber-500 bg-amber-500/10', text: TONE_TEXT.warning },
  positive: { box: 'border-emerald-500 bg-emerald-500/10', text: TONE_TEXT.success },
} as const;

function SignalList({
  title,
  icon,
  insights,
  empty,
}: {
  title: string;
  icon: ReactNode;
  insights: ManagerInsight[];
  empty: ReactNode;
}) {
  return (
    <ManagerCard label={title}>
      <h2 className="mb-3 flex items-center gap-2 font-bold">
        {icon}
        {title}
      </h2>
      {insights.length === 0 ? (
        empty
      ) : (
        <ul className="flex flex-col gap-3">
          {insights.map((insight, i) => {
            const style =
              insight.severity === 'critical' || insight.severity === 'warning'
                ? SIGNAL_STYLES[insight.severity]
                : SIGNAL_STYLES.positive;
            return (
              <li
                key={`${insight.type}-${i}`}
                className={cn('rounded-2xl border-l-4 px-3 py-2', style.box)}
              >
                <p className={cn('text-sm font-bold', style.text)}>
                  {insight.title || insight.type}
                </p>
                {insight.description && (
                  <p className="mt-0.5 text-sm text-slate-600 dark:text-slate-300">
                    {insight.description}
                  </p>
                )}
              </li>
            );
          })}
        </ul>
      )}
    </ManagerCard>
  );
}

function Signals({ stats }: { stats: ManagerWeeklyStats | null }) {
  if (!stats?.insights?.length) return null;
  const { attention, positive } = splitInsights(stats.insights);
  return (
    <div className="grid grid-cols-[repeat(auto-fit,minmax(260px,1fr))] gap-5">
      <SignalList
        title="Points d'attention"
        icon={<ShieldAlert className="size-5 text-amber-500" />}
        insights={attention}
        empty={<p className="text-sm text-emerald-600 dark:text-emerald-400">Tout va bien !</p>}
      />
      <SignalList
        title="Points positifs"
        icon={<Sparkles className="size-5 text-emerald-500" />}
        insights={positive}
        empty={<p className="text-sm text-slate-500 dark:text-slate-400">Aucun signal</p>}
      />
    </div>
  );
}
