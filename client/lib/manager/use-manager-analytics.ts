import { useEffect, useMemo, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';

import { type PreparedAnalytics, prepareAnalytics } from './analytics';
import {
  type ManagerScopeId,
  subscribeToManagerPulse,
  subscribeToWeeklyAnalytics,
} from './stats-service';
import type { ManagerAnalytics, ManagerPulse } from './stats-types';

interface Live<T> {
  key: string;
  value: T | null;
  error: unknown;
}

function useLiveDoc<T>(
  scope: ManagerScopeId,
  subscribe: (
    orgId: string,
    scope: ManagerScopeId,
    onData: (v: T | null) => void,
    onError: (e: unknown) => void,
  ) => () => void,
): { value: T | null; isLoading: boolean; error: unknown } {
  const { orgId } = useAuth();
  const key = orgId ? `${orgId}|${scope ?? ''}` : null;
  const [result, setResult] = useState<Live<T> | null>(null);
  useEffect(() => {
    if (!orgId || !key) return;
    return subscribe(
      orgId,
      scope,
      (value) => setResult({ key, value, error: null }),
      (error) => setResult({ key, value: null, error }),
    );
  }, [orgId, key, scope, subscribe]);
  const fresh = result !== null && result.key === key;
  return {
    value: fresh ? result.value : null,
    isLoading: !fresh,
    error: fresh ? result.error : null,
  };
}

/** The scope's analytics document, followed live and prepared for the charts. */
export function useManagerWeeklyAnalytics(scope: ManagerScopeId = null): {
  analytics: PreparedAnalytics | null;
  isLoading: boolean;
  error: unknown;
} {
  const { value, isLoading, error } = useLiveDoc<ManagerAnalytics>(
    scope,
    subscribeToWeeklyAnalytics,
  );
  useEffect(() => {
    if (error) console.error('[useManagerWeeklyAnalytics] Error:', error);
  }, [error]);
  const analytics = useMemo(() => (value ? prepareAnalytics(value) : null), [value]);
  return { analytics, isLoading, error };
}

export function useManagerPulse(scope: ManagerScopeId = null) {
  return useLiveDoc<ManagerPulse>(scope, subscribeToManagerPulse);
}
