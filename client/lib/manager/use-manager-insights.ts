import { useCallback, useEffect, useMemo, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';
import { useOrg } from '@/lib/org/org-provider';
import { useViewMode } from '@/lib/org/view-mode';

import {
  dedupeInsights,
  type EnrichedInsight,
  enrichInsights,
  rankInsights,
  servicesToRead,
} from './insights';
import { fetchWeeklyStatsDocument, type ManagerScopeId } from './stats-service';
import { getCurrentWeekId, getPreviousWeekId } from './week-ids';

const NO_SERVICES: never[] = [];

export interface ManagerInsightsState {
  insights: EnrichedInsight[];
  isLoading: boolean;
  error: unknown;
  refresh: () => void;
}

/** Last week's signals of every service of the scope, de-duplicated and ranked. */
export function useManagerInsights(scope: ManagerScopeId = null): ManagerInsightsState {
  const { orgId } = useAuth();
  const services = useOrg().services ?? NO_SERVICES;
  const { allowedServiceIds } = useViewMode();
  const weekId = getPreviousWeekId(getCurrentWeekId());
  const [insights, setInsights] = useState<EnrichedInsight[]>([]);
  const [settledKey, setSettledKey] = useState<string | null>(null);
  const [error, setError] = useState<unknown>(null);
  const [tick, setTick] = useState(0);
  const toRead = useMemo(
    () => servicesToRead(scope, services, allowedServiceIds),
    [scope, services, allowedServiceIds],
  );

  useEffect(() => {
    if (!orgId) return;
    let live = true;
    const key = `${orgId}|${toRead.join(',')}|${weekId}|${tick}`;
    Promise.all(
      toRead.map(async (id) =>
        enrichInsights(
          id,
          services.find((s) => s.id === id)?.name,
          await fetchWeeklyStatsDocument(orgId, id, weekId),
        ),
      ),
    )
      .then((lists) => {
        if (!live) return;
        setInsights(rankInsights(dedupeInsights(lists.flat(), services)));
        setError(null);
      })
      .catch((e: unknown) => {
        console.error('[useManagerInsights] Error fetching insights:', e);
        if (live) setError(e);
      })
      .finally(() => {
        if (live) setSettledKey(key);
      });
    return () => {
      live = false;
    };
  }, [orgId, toRead, weekId, tick, services]);

  const refresh = useCallback(() => setTick((t) => t + 1), []);
  const isLoading = settledKey !== `${orgId}|${toRead.join(',')}|${weekId}|${tick}`;
  return { insights, isLoading, error, refresh };
}
