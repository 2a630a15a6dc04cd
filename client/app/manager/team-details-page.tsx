import { ArrowDownRight, ArrowLeft, ArrowUpRight, Lock, Users } from 'lucide-react';
import { Link, useSearchParams } from 'react-router';

import { PlaceholderStack } from '@/components/checkin/placeholders';
import { LoadError, ManagerCard, useScopeName } from '@/components/manager/parts';
import { cn } from '@/components/ui/cn';
import { tint } from '@/lib/manager/kpi-catalogue';
import { useManagerScope } from '@/lib/manager/manager-state';
import {
  parseTeamMetric,
  TEAM_METRICS,
  type TeamDetailRow,
  useTeamPulseDetails,
} from '@/lib/manager/team-details';

import { usePageTitle } from './page-title';

/** "/manager/team-details?metric=…": one headline figure for every team below the scope. */
export function TeamDetailsPage() {
  const [params] = useSearchParams();
  const metric = parseTeamMetric(params.get('metric'));
  const config = TEAM_METRICS[metric];
  usePageTitle(`${config.title} par équipe`);
  const { scope } = useManagerScope();
  const scopeName = useScopeName(scope);
  const { data, isLoading, error } = useTeamPulseDetails(metric, scope);

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5">
      <Link
        to="/manager/live"
        className="inline-flex w-fit items-center gap-1.5 text-sm font-semibold text-slate-500 hover:text-slate-900 dark:text-slate-400 dark:hover:text-white"
      >
        <ArrowLeft className="size-4" />
        Retour au Live
      </Link>
      <header
        className="rounded-3xl px-6 py-5"
        style={{ backgroundColor: tint(config.color, 0.12) }}
      >
        <h1 className="text-2xl font-extrabold" style={{ color: config.color }}>
          {config.title}
        </h1>
        <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{config.description}</p>
        <p className="mt-3 flex items-center gap-2 text-sm font-semibold">
          <span>{scopeName}</span>
          <span className="text-slate-400">·</span>
          <span>{`${data.length} ${data.length === 1 ? 'équipe' : 'équipes'}`}</span>
        </p>
      </header>
      {error ? (
        <LoadError />
      ) : isLoading && data.length === 0 ? (
        <PlaceholderStack count={5} className="h-16" />
      ) : data.length === 0 ? (
        <ManagerCard className="py-10 text-center text-slate-500 dark:text-slate-400">
          Aucune équipe dans ce périmètre
        </ManagerCard>
      ) : (
        <ManagerCard className="p-2">
          <ul aria-label="Équipes" className="divide-y divide-slate-100 dark:divide-night-line">
            {data.map((row) => (
              <TeamRow key={row.serviceId} row={row} metric={metric} />
            ))}
          </ul>
        </ManagerCard>
      )}
    </div>
  );
}

function TeamRow({ row, metric }: { row: TeamDetailRow; metric: keyof typeof TEAM_METRICS }) {
  const config = TEAM_METRICS[metric];
  return (
    <li
      aria-label={row.serviceName}
      className="flex items-center gap-3 px-4 py-3"
      style={{ paddingLeft: 16 + Math.min(row.level, 2) * 24 }}
    >
      <span
        className="size-2.5 shrink-0 rounded-full"
        style={{ backgroundColor: row.level === 0 ? config.color : tint(config.color, 0.45) }}
      />
      <div className="min-w-0 flex-1">
        <p className="truncate font-semibold">{row.serviceName}</p>
        <p className="flex items-center gap-1 text-xs text-slate-500 dark:text-slate-400">
          <Users className="size-3" />
          {`${row.memberCount} collab.`}
        </p>
      </div>
      <RowFigure row={row} metric={metric} />
    </li>
  );
}

function RowFigure({ row, metric }: { row: TeamDetailRow; metric: keyof typeof TEAM_METRICS }) {
  if (row.isAnonymized) {
    return (
      <span
        className="flex items-center gap-1.5 font-bold text-slate-400"
        title="Données anonymisées"
      >
        <Lock className="size-4" />
        ***
      </span>
    );
  }
  if (row.hasNoData || row.value === null) {
    return <span className="font-bold text-slate-400">--</span>;
  }
  const config = TEAM_METRICS[metric];
  return (
    <span className="flex items-center gap-3 tabular-nums">
      <span className="text-lg font-extrabold">{config.formatValue(row.value)}</span>
      {row.delta !== null && row.delta !== 0 && (
        <span
          className={cn(
            'flex items-center gap-0.5 text-sm font-bold',
            row.delta > 0
              ? 'text-emerald-600 dark:text-emerald-400'
              : 'text-red-600 dark:text-red-400',
          )}
        >
          {row.delta > 0 ? (
            <ArrowUpRight className="size-4" />
          ) : (
            <ArrowDownRight className="size-4" />
          )}
          {config.formatDelta(row.delta)}
        </span>
      )}
    </span>
  );
}
