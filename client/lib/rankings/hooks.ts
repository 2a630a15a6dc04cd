import { useCallback, useEffect, useMemo, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';

import {
  getCurrentMonth,
  type Leaderboard,
  refreshMonthlyLeaderboard,
  subscribeToBlindTestLeaderboard,
  subscribeToMonthlyLeaderboard,
} from './rankings';

export type RankingKind = 'monthly' | 'games';

interface Live {
  key: string;
  board: Leaderboard | null;
  error: unknown;
}

/**
 * A ranking document followed live. A failure keeps the last delivered
 * ranking (or the loading state when none came yet).
 */
export function useLeaderboard(kind: RankingKind, month: string) {
  const { orgId } = useAuth();
  const key = orgId ? `${orgId}|${kind}|${month}` : null;
  const [live, setLive] = useState<Live | null>(null);
  useEffect(() => {
    if (!orgId || !key) return;
    const onData = (board: Leaderboard | null) => setLive({ key, board, error: null });
    const onError = (error: unknown) => setLive((s) => (s?.key === key ? { ...s, error } : s));
    return kind === 'monthly'
      ? subscribeToMonthlyLeaderboard(orgId, month, onData, onError)
      : subscribeToBlindTestLeaderboard(orgId, onData, onError, month);
  }, [orgId, key, kind, month]);
  const current = live?.key === key ? live : null;
  return { isLoading: current === null, leaderboard: current?.board ?? null };
}

export function useMonthlyLeaderboard() {
  const { orgId, uid } = useAuth();
  const month = getCurrentMonth();
  const { isLoading, leaderboard } = useLeaderboard('monthly', month);
  const [selectedTab, setSelectedTab] = useState<'individual' | 'teams'>('individual');
  const [isRefreshing, setIsRefreshing] = useState(false);
  const [error, setError] = useState<unknown>(null);

  const myEntry = useMemo(
    () => leaderboard?.individual?.find((p) => p.uid === uid) ?? null,
    [leaderboard, uid],
  );
  const myTeamEntry = useMemo(
    () =>
      myEntry?.primaryServiceId
        ? (leaderboard?.teams?.find((t) => t.serviceId === myEntry.primaryServiceId) ?? null)
        : null,
    [leaderboard, myEntry],
  );
  const refresh = useCallback(async () => {
    if (!orgId) return;
    setIsRefreshing(true);
    try {
      await refreshMonthlyLeaderboard(orgId);
    } catch (e) {
      console.error('[useMonthlyLeaderboard] Refresh error:', e);
      setError(e);
    } finally {
      setIsRefreshing(false);
    }
  }, [orgId]);

  return {
    isLoading,
    error,
    leaderboard,
    myEntry,
    myTeamEntry,
    selectedTab,
    setSelectedTab,
    refresh,
    isRefreshing,
  };
}
