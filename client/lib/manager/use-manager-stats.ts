import { useEffect, useMemo, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';

import { subscribeToManagerWeeklyStats, type ManagerScopeId } from './stats-service';
import type { ManagerWeeklyStats } from './stats-types';
import { formatWeekLabel, formatWeekRange, getCurrentWeekId, getPreviousWeekId } from './week-ids';

export interface ManagerWeeklyStatsState {
  stats: ManagerWeeklyStats | null;
  previousWeekId: string;
  currentWeekId: string;
  displayedWeekLabel: string;
  displayedWeekRange: string;
  isLoading: boolean;
  error: unknown;
}

/** The statistics of the week before `weekId` (the last complete week), followed live. */
export function useManagerWeeklyStats(
  scope: ManagerScopeId = null,
  weekId: string = getCurrentWeekId(),
): ManagerWeeklyStatsState {
  const { orgId } = useAuth();
  const previousWeekId = getPreviousWeekId(weekId);
  const key = orgId ? `${orgId}|${scope ?? ''}|${previousWeekId}` : null;
  const [result, setResult] = useState<{
    key: string;
    stats: ManagerWeeklyStats | null;
    error: unknown;
  } | null>(null);

  useEffect(() => {
    if (!orgId || !key) return;
    return subscribeToManagerWeeklyStats(
      orgId,
      scope,
      previousWeekId,
      (stats) => setResult({ key, stats, error: null }),
      (error) => setResult({ key, stats: null, error }),
    );
  }, [orgId, key, scope, previousWeekId]);

  const fresh = result !== null && result.key === key;
  return useMemo(
    () => ({
      stats: fresh ? result.stats : null,
      previousWeekId,
      currentWeekId: weekId,
      displayedWeekLabel: formatWeekLabel(previousWeekId),
      displayedWeekRange: formatWeekRange(previousWeekId),
      isLoading: !fresh,
      error: fresh ? result.error : null,
    }),
    [fresh, result, previousWeekId, weekId],
  );
}
