import { BarChart3, LineChart as LineIcon, TrendingUp, UserMinus } from 'lucide-react';
import type { ReactNode } from 'react';
import {
  CartesianGrid,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';

import { Placeholder } from '@/components/checkin/placeholders';
import { RingGauge } from '@/components/checkin/ring-gauge';
import { KpiInfoButton } from '@/components/manager/kpi-library';
import {
  AnonymisedNotice,
  ManagerCard,
  PageHeading,
  useScopeName,
} from '@/components/manager/parts';
import { chartSeries, type SeriesPoint } from '@/lib/manager/analytics';
import { chart, KPI_THRESHOLDS } from '@/lib/manager/kpi-catalogue';
import { absenceSummary, isNumber, signedOneDecimal } from '@/lib/manager/live-view';
import { useManagerScope } from '@/lib/manager/manager-state';
import type { ManagerPulse, ManagerWeeklyStats } from '@/lib/manager/stats-types';
import { anonymityThresholdOf } from '@/lib/manager/stats-types';
import { useManagerPulse, useManagerWeeklyAnalytics } from '@/lib/manager/use-manager-analytics';
import { useManagerWeeklyStats } from '@/lib/manager/use-manager-stats';

import { usePageTitle } from './page-title';

const bandColor = (v: number) => (v >= 70 ? '#22C55E' : v >= 40 ? '#F59E0B' : '#EF4444');

/** "/manager/tendances": the 4-week KPIs and the histories of the chosen scope. */
export function TrendsPage() {
  usePageTitle('Tendances');
  const { scope } = useManagerScope();
  const scopeName = useScopeName(scope);
  const pulse = useManagerPulse(scope);
  const { analytics, isLoading: analyticsLoading } = useManagerWeeklyAnalytics(scope);
  const weekly = useManagerWeeklyStats(scope);
  const p = pulse.value;
  const window = p?.kpisWindow;

  let body: ReactNode;
  if ((pulse.isLoading || weekly.isLoading || analyticsLoading) && !analytics) {
    body = (
      <div role="status" aria-label="Chargement" className="flex flex-col gap-5">
        <Placeholder className="h-48" />
        <Placeholder className="h-40" />
        <Placeholder className="h-64" />
      </div>
    );
  } else if (weekly.stats?.isAnonymized) {
    body = <AnonymisedNotice threshold={anonymityThresholdOf(weekly.stats)} />;
  } else if (!p?.kpis) {
    body = (
      <ManagerCard className="flex flex-col items-center py-14 text-center">
        <TrendingUp className="size-10 text-slate-400" />
        <h2 className="mt-4 text-xl font-bold">Pas de données disponibles</h2>
        <p className="mt-1 text-slate-500 dark:text-slate-400">
          Les tendances apparaîtront après quelques semaines
        </p>
      </ManagerCard>
    );
  } else {
    const series = (key: 'pulse' | 'mood' | 'participation') =>
      chartSeries(key, analytics, p, weekly.currentWeekId);
    body = (
      <>
        <HealthCard kpis={p.kpis} />
        <AdvancedKpis kpis={p.kpis} />
        <ManagerCard label="Évolution (8 semaines)">
          <h2 className="mb-4 flex items-center gap-2 text-lg font-bold">
            <LineIcon className="size-5 text-indigo-500" /> Évolution (8 semaines)
          </h2>
          <div className="grid grid-cols-1 gap-5 lg:grid-cols-3">
            <TrendChart title="Pulse" points={series('pulse')} max={100} color={chart.pulse} />
            <TrendChart
              title="Mood"
              points={series('mood')}
              max={5}
              decimals={1}
              suffix="/5"
              color={chart.mood}
            />
            <TrendChart
              title="Participation"
              points={series('participation')}
              max={100}
              suffix="%"
              color={chart.participation}
            />
          </div>
        </ManagerCard>
        <Absences stats={weekly.stats} />
        <TeamParticipation rows={analytics?.serviceParticipation ?? []} />
      </>
    );
  }

  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeading icon={TrendingUp} title={`Tendances — ${scopeName}`}>
        Tendances sur 4 semaines glissantes
        {window?.startWeek && window.endWeek && ` · ${window.startWeek} → ${window.endWeek}`}
      </PageHeading>
      {body}
    </div>
  );
}

type Kpis = NonNullable<ManagerPulse['kpis']>;

function Bar({ value, color, threshold }: { value: number; color: string; threshold?: number }) {
  return (
    <div className="relative h-2 rounded-full bg-slate-100 dark:bg-white/10">
      <div
        className="h-full rounded-full"
        style={{ width: `${Math.max(0, Math.min(100, value))}%`, backgroundColor: color }}
      />
      {threshold !== undefined && (
        <span
          title={`Seuil: ${threshold}`}
          className="absolute -top-1 h-4 w-0.5 rounded bg-slate-500 dark:bg-slate-300"
          style={{ left: `${threshold}%` }}
        />
      )}
    </div>
  );
}

function HealthCard({ kpis }: { kpis: Kpis }) {
  const score = kpis.healthScore ?? 0;
  const color = bandColor(score);
  const bars = [
    { label: 'Mood', value: kpis.moodNormalized ?? 0, color: '#EF4444' },
    { label: 'Stabilité', value: kpis.stability ?? 0, color: '#6366F1' },
    { label: 'Participation', value: kpis.participation ?? 0, color: '#22C55E' },
  ];
  return (
    <ManagerCard label="Health Score" className="flex flex-wrap items-center gap-8">
      <RingGauge fraction={score / 100} color={color} radius={64} strokeWidth={12}>
        <span className="text-3xl font-extrabold" style={{ color }}>
          {Math.round(score)}
          <span className="text-base text-slate-400">/100</span>
        </span>
      </RingGauge>
      <div className="min-w-[240px] flex-1">
        <h2 className="flex items-center gap-2 text-lg font-bold">
          Health Score <KpiInfoButton kpiKeys={['healthScore']} />
        </h2>
        <div className="mt-4 flex flex-col gap-3">
          {bars.map((b) => (
            <div key={b.label}>
              <div className="mb-1 flex justify-between text-sm">
                <span className="text-slate-600 dark:text-slate-300">{b.label}</span>
                <span className="font-semibold">{Math.round(b.value)}</span>
              </div>
              <Bar value={b.value} color={b.color} />
            </div>
          ))}
        </div>
      </div>
    </ManagerCard>
  );
}

function ValueCard({
  title,
  subtitle,
  value,
  threshold,
}: {
  title: string;
  subtitle: string;
  value: number;
  threshold: number;
}) {
  const color = bandColor(value);
  const ok = value >= threshold;
  return (
    <div className="rounded-2xl border border-slate-200 p-4 dark:border-night-line">
      <p className="font-bold">{title}</p>
      <p className="text-xs text-slate-500 dark:text-slate-400">{subtitle}</p>
      <p className="my-2 text-3xl font-extrabold" style={{ color }}>
        {Math.round(value)}
      </p>
      <Bar value={value} color={color} threshold={threshold} />
      <p className="mt-2 text-xs font-semibold" style={{ color: ok ? '#22C55E' : '#F59E0B' }}>
        {ok ? '✓' : '⚠'} Seuil : {threshold}
      </p>
    </div>
  );
}

function AdvancedKpis({ kpis }: { kpis: Kpis }) {
  const trend = kpis.trend ?? 0;
  return (
    <ManagerCard label="Indicateurs avancés">
      <h2 className="mb-4 flex items-center gap-2 text-lg font-bold">
        Indicateurs avancés
        <KpiInfoButton kpiKeys={['gpi', 'engagement', 'cohesion', 'trend', 'stability']} />
      </h2>
      <div className="grid grid-cols-[repeat(auto-fit,minmax(160px,1fr))] gap-4">
        <ValueCard
          title="GPI"
          subtitle="Performance globale"
          value={kpis.gpi ?? 0}
          threshold={KPI_THRESHOLDS.gpi.value}
        />
        <ValueCard
          title="Engagement"
          subtitle="Check-ins + Jeux + Events"
          value={kpis.engagement ?? 0}
          threshold={KPI_THRESHOLDS.engagement.value}
        />
        {isNumber(kpis.cohesion) && (
          <ValueCard
            title="Cohésion"
            subtitle="Entre équipes"
            value={kpis.cohesion}
            threshold={KPI_THRESHOLDS.cohesion.value}
          />
        )}
        <div className="rounded-2xl border border-slate-200 p-4 dark:border-night-line">
          <p className="font-bold">Tendance</p>
          <p className="text-xs text-slate-500 dark:text-slate-400">Évolution 4 sem.</p>
          <p
            className="my-2 text-3xl font-extrabold"
            style={{ color: trend > 0 ? '#22C55E' : trend < 0 ? '#EF4444' : '#94A3B8' }}
          >
            {signedOneDecimal(trend)}
          </p>
        </div>
        <ValueCard
          title="Stabilité"
          subtitle="Constance du mood"
          value={kpis.stability ?? 0}
          threshold={KPI_THRESHOLDS.stability.value}
        />
      </div>
    </ManagerCard>
  );
}

function TrendChart({
  title,
  points,
  max,
  decimals = 0,
  suffix = '',
  color,
}: {
  title: string;
  points: SeriesPoint[];
  max: number;
  decimals?: number;
  suffix?: string;
  color: string;
}) {
  if (!points.length) return null;
  return (
    <div>
      <p className="mb-2 text-sm font-semibold text-slate-600 dark:text-slate-300">{title}</p>
      <div className="h-44">
        <ResponsiveContainer width="100%" height="100%">
          <LineChart data={points} margin={{ top: 5, right: 8, left: -24, bottom: 0 }}>
            <CartesianGrid strokeDasharray="3 3" stroke="#94A3B833" />
            <XAxis dataKey="label" tick={{ fontSize: 11, fill: '#94A3B8' }} />
            <YAxis
              domain={[0, max]}
              tick={{ fontSize: 11, fill: '#94A3B8' }}
              tickFormatter={(v: number) => v.toFixed(decimals)}
            />
            <Tooltip formatter={(v) => [`${Number(v).toFixed(decimals)}${suffix}`, title]} />
            <Line
              dataKey="value"
              stroke={color}
              strokeWidth={2.5}
              dot={{ r: 3 }}
              isAnimationActive={false}
            />
          </LineChart>
        </ResponsiveContainer>
      </div>
    </div>
  );
}

/** Below the anonymity threshold the server omits the split, so only the total shows. */
function Absences({ stats }: { stats: ManagerWeeklyStats | null }) {
  const summary = absenceSummary(stats);
  if (summary.kind === 'none') return null;
  return (
    <ManagerCard label="Absences" className="flex items-center gap-3 text-sm">
      <UserMinus className="size-5 text-slate-400" />
      <span className="font-semibold">Absences de la semaine :</span>
      {summary.kind === 'total' ? (
        <span>{summary.text}</span>
      ) : (
        <>
          {summary.onLeave && (
            <span className="text-amber-600 dark:text-amber-400"> {summary.onLeave}</span>
          )}
          {summary.sick && <span className="text-red-600 dark:text-red-400"> {summary.sick}</span>}
        </>
      )}
    </ManagerCard>
  );
}

function TeamParticipation({
  rows,
}: {
  rows: Array<{
    serviceId: string;
    serviceName: string;
    rate: number;
    respondents: number;
    eligibleUsers: number;
  }>;
}) {
  if (!rows.length) return null;
  return (
    <ManagerCard label="Répartition par équipe">
      <h2 className="mb-4 flex items-center gap-2 text-lg font-bold">
        <BarChart3 className="size-5 text-indigo-500" /> Répartition par équipe
      </h2>
      <ul className="flex flex-col gap-4">
        {rows.map((r) => (
          <li key={r.serviceId}>
            <div className="mb-1 flex justify-between text-sm">
              <span className="font-semibold">{r.serviceName}</span>
              <span className="font-bold">{Math.round(r.rate)}%</span>
            </div>
            <Bar value={r.rate} color="#22C55E" />
            <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">
              {r.respondents} / {r.eligibleUsers} participants
            </p>
          </li>
        ))}
      </ul>
    </ManagerCard>
  );
}
