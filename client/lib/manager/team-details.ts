// The team-details page: the live view's headline figures, one row per
// service below the scope, read once from each service's pulse document.
import { useCallback, useEffect, useMemo, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';
import type { OrgUserInfo } from '@/lib/org/members-hooks';
import { useOrgUsers } from '@/lib/org/members-hooks';
import { useOrg } from '@/lib/org/org-provider';
import type { Service } from '@/lib/org/types';
import { useViewMode } from '@/lib/org/view-mode';

import { chart } from './kpi-catalogue';
import { isNumber } from './live-view';
import { fetchAnalyticsDocument, fetchPulseDocument, type ManagerScopeId } from './stats-service';
import type { ManagerAnalytics, ManagerPulse } from './stats-types';

export type TeamMetric = 'pulse' | 'mood' | 'participation';

export const TEAM_METRICS: Record<
  TeamMetric,
  {
    title: string;
    description: string;
    color: string;
    formatValue: (v: number) => string;
    formatDelta: (d: number) => string;
  }
> = {
  pulse: {
    title: 'Score Pulse',
    description: 'Santé globale de vos équipes',
    color: chart.pulse,
    formatValue: (v) => `${Math.round(v)}/100`,
    formatDelta: (d) => `${d > 0 ? '+' : ''}${d.toFixed(1)}`,
  },
  mood: {
    title: 'Mood moyen',
    description: 'Bien-être de vos équipes',
    color: chart.mood,
    formatValue: (v) => `${v.toFixed(1)}/5`,
    formatDelta: (d) => `${d > 0 ? '+' : ''}${d.toFixed(1)}`,
  },
  participation: {
    title: 'Participation',
    description: 'Taux de check-in de vos équipes',
    color: chart.participation,
    formatValue: (v) => `${Math.round(v)}%`,
    formatDelta: (d) => `${d > 0 ? '+' : ''}${Math.round(d)}%`,
  },
};

/** An unknown metric reads as the default one rather than an empty page. */
export function parseTeamMetric(value: string | null): TeamMetric {
  return value === 'mood' || value === 'participation' ? value : 'pulse';
}

export interface TeamDetailRow {
  serviceId: string;
  serviceName: string;
  parentId: string | null;
  level: number;
  value: number | null;
  delta: number | null;
  isAnonymized: boolean;
  hasNoData: boolean;
  memberCount: number;
  managerCount: number;
}

export interface ServiceFigures {
  pulse: ManagerPulse | null;
  analytics: ManagerAnalytics | null;
}

function depthOf(id: string, byId: Map<string, Service>): number {
  let depth = 0;
  let parent = byId.get(id)?.parentId ?? null;
  const seen = new Set([id]);
  while (parent && byId.has(parent) && !seen.has(parent)) {
    seen.add(parent);
    depth += 1;
    parent = byId.get(parent)?.parentId ?? null;
  }
  return depth;
}

function isBelow(id: string, ancestor: string, byId: Map<string, Service>): boolean {
  const seen = new Set<string>();
  let parent = byId.get(id)?.parentId ?? null;
  while (parent && !seen.has(parent)) {
    if (parent === ancestor) return true;
    seen.add(parent);
    parent = byId.get(parent)?.parentId ?? null;
  }
  return false;
}

/** The services a scope's team-details page lists: all allowed ones, or those below the scope. */
export function servicesInScope(
  scope: ManagerScopeId,
  services: readonly Service[],
  allowed: readonly string[],
): Service[] {
  const byId = new Map(services.map((s) => [s.id, s]));
  const allowedSet = new Set(allowed);
  return services.filter(
    (s) => allowedSet.has(s.id) && (scope === null || isBelow(s.id, scope, byId)),
  );
}

/** The change of the last two points of a history, rounded; null without two numbers. */
export function historyDelta(analytics: ManagerAnalytics | null): number | null {
  const history = analytics?.pulseHistory ?? [];
  if (history.length < 2) return null;
  const last = history[history.length - 1]?.value;
  const previous = history[history.length - 2]?.value;
  return isNumber(last) && isNumber(previous) ? Math.round(last - previous) : null;
}

function metricOf(
  metric: TeamMetric,
  figures: ServiceFigures,
): { value: number | null; delta: number | null } {
  const p = figures.pulse;
  const num = (v: unknown) => (isNumber(v) ? v : null);
  if (metric === 'mood') return { value: num(p?.mood?.global), delta: num(p?.mood?.trend) };
  if (metric === 'participation') {
    return { value: num(p?.checkin?.rate), delta: num(p?.checkin?.trend) };
  }
  const fromHistory = historyDelta(figures.analytics);
  return { value: num(p?.pulseScore), delta: fromHistory ?? num(p?.pulseDelta) };
}

function isManagerInfo(u: OrgUserInfo): boolean {
  return u.role === 'manager' || u.role === 'admin' || u.isManager;
}

/** The rows of the page, sorted by their full path in French order. */
export function buildTeamRows(
  metric: TeamMetric,
  scope: ManagerScopeId,
  services: readonly Service[],
  allowed: readonly string[],
  users: Record<string, OrgUserInfo>,
  figures: ReadonlyMap<string, ServiceFigures>,
): TeamDetailRow[] {
  const byId = new Map(services.map((s) => [s.id, s]));
  const allowedIds = services.filter((s) => allowed.includes(s.id)).map((s) => s.id);
  const own = new Map<string, { members: number; managers: number }>();
  for (const u of Object.values(users)) {
    if (!u.primaryServiceId) continue;
    const entry = own.get(u.primaryServiceId) ?? { members: 0, managers: 0 };
    entry.members += 1;
    if (isManagerInfo(u)) entry.managers += 1;
    own.set(u.primaryServiceId, entry);
  }
  const scopeDepth = scope === null ? 0 : depthOf(scope, byId) + 1;
  const pathOf = (s: Service): string => {
    const names = [s.name];
    const seen = new Set([s.id]);
    let parent = s.parentId ? byId.get(s.parentId) : undefined;
    while (parent && !seen.has(parent.id)) {
      names.unshift(parent.name);
      seen.add(parent.id);
      parent = parent.parentId ? byId.get(parent.parentId) : undefined;
    }
    return names.join(' > ');
  };

  const rows = servicesInScope(scope, services, allowed).map((s) => {
    const f = figures.get(s.id) ?? { pulse: null, analytics: null };
    const { value, delta } = metricOf(metric, f);
    const memberCount = [s.id, ...allowedIds.filter((id) => isBelow(id, s.id, byId))].reduce(
      (sum, id) => sum + (own.get(id)?.members ?? 0),
      0,
    );
    return {
      path: pathOf(s),
      row: {
        serviceId: s.id,
        serviceName: s.name,
        parentId: s.parentId ?? null,
        level: depthOf(s.id, byId) - scopeDepth,
        value,
        delta,
        isAnonymized: f.pulse?.isAnonymized === true,
        hasNoData: f.pulse === null ? true : f.pulse.hasNoData === true,
        memberCount,
        managerCount: own.get(s.id)?.managers ?? 0,
      },
    };
  });
  const collator = new Intl.Collator('fr');
  return rows.sort((a, b) => collator.compare(a.path, b.path)).map((r) => r.row);
}

export interface TeamPulseDetails {
  data: TeamDetailRow[];
  isLoading: boolean;
  error: unknown;
  refresh: () => void;
}

export function useTeamPulseDetails(metric: TeamMetric, scope: ManagerScopeId): TeamPulseDetails {
  const { orgId } = useAuth();
  const { services } = useOrg();
  const { allowedServiceIds } = useViewMode();
  const { users, isLoading: usersLoading } = useOrgUsers();
  const [round, setRound] = useState(0);
  // One request per change of its inputs; its identity tells a finished load from a stale one.
  const request = useMemo(
    () => (orgId && !usersLoading ? { orgId, round } : null),
    // The inputs below start a new load even though the request only carries two of them.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [orgId, usersLoading, round, metric, scope, services, allowedServiceIds, users],
  );
  const [result, setResult] = useState<{
    request: object;
    data: TeamDetailRow[];
    error: unknown;
  } | null>(null);

  useEffect(() => {
    if (!request) return;
    let live = true;
    const listed = servicesInScope(scope, services, allowedServiceIds);
    Promise.all(
      listed.map(async (s) => {
        const [pulse, analytics] = await Promise.all([
          fetchPulseDocument(request.orgId, s.id),
          fetchAnalyticsDocument(request.orgId, s.id),
        ]);
        return [s.id, { pulse, analytics }] as const;
      }),
    ).then(
      (entries) => {
        if (!live) return;
        const data = buildTeamRows(
          metric,
          scope,
          services,
          allowedServiceIds,
          users,
          new Map(entries),
        );
        setResult({ request, data, error: null });
      },
      (error: unknown) => {
        if (!live) return;
        console.error('[useTeamPulseDetails] Error fetching data:', error);
        setResult({ request, data: [], error });
      },
    );
    return () => {
      live = false;
    };
  }, [request, metric, scope, services, allowedServiceIds, users]);

  const refresh = useCallback(() => setRound((r) => r + 1), []);
  const fresh = result !== null && result.request === request;
  return {
    // Rows of the previous load stay while the next one runs.
    data: result?.data ?? [],
    isLoading: !fresh,
    error: fresh ? result.error : null,
    refresh,
  };
}
