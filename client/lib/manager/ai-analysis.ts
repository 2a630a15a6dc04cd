// The written analysis of a scope, asked of the backend on every visit.
import { useCallback, useEffect, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';
import { functions, httpsCallable } from '@/lib/backend';

import type { ManagerScopeId } from './stats-service';

export type Confidence = 'low' | 'medium' | 'high';

export interface AiAnalysis {
  summary: string;
  overallConfidence: Confidence;
  weekId?: string;
  keySignals?: Array<{
    type: 'positive' | 'warning' | 'neutral';
    title: string;
    description: string;
    confidence: Confidence;
    evidence?: string[];
  }>;
  dimensionAnalysis?: Array<{
    dimensionLabel: string;
    status: 'up' | 'down' | 'stable' | 'mixed';
    interpretation: string;
  }>;
  recommendations?: Array<{
    priority: 1 | 2 | 3;
    title: string;
    horizon: string;
    confidence: Confidence;
    why: string;
    how?: string[];
    expectedImpact?: string;
  }>;
  watchouts?: string[];
  limitations?: string[];
  model?: string;
  payloadVersion?: string | number;
}

interface AiResponse {
  success: boolean;
  analysis?: AiAnalysis;
  cached?: boolean;
  fallback?: boolean;
}

export const horizonLabel = (horizon: string) => (horizon === '7d' ? '7 jours' : '30 jours');

/** A cached answer says so even when it is also a simplified one. */
export function analysisBadge(state: {
  isCached: boolean;
  isFallback: boolean;
  analysis: Pick<AiAnalysis, 'payloadVersion'> | null;
}): string | null {
  if (state.isCached) return 'Depuis le cache';
  if (state.isFallback) return 'Analyse simplifiée';
  const v = state.analysis?.payloadVersion;
  return v === undefined || v === null || v === '' ? null : `v${v}`;
}

interface Settled {
  key: string;
  analysis: AiAnalysis | null;
  cached: boolean;
  fallback: boolean;
  error: string | null;
}

async function requestAnalysis(scopeId: string | null, forceRefresh: boolean) {
  const call = httpsCallable<{ scopeId: string | null; forceRefresh: boolean }, AiResponse>(
    functions,
    'generateAiAnalysis',
  );
  return (await call({ scopeId, forceRefresh })).data;
}

/** A failed answer keeps the analysis already shown for the same scope. */
function settle(prev: Settled | null, key: string, outcome: AiResponse | Error): Settled {
  const kept = prev?.key === key ? prev : { key, analysis: null, cached: false, fallback: false };
  if (outcome instanceof Error) {
    return { ...kept, key, error: outcome.message || 'Erreur lors de la génération' };
  }
  if (outcome?.success && outcome.analysis) {
    return {
      key,
      analysis: outcome.analysis,
      cached: Boolean(outcome.cached),
      fallback: Boolean(outcome.fallback),
      error: null,
    };
  }
  return { ...kept, key, error: 'Analyse non disponible' };
}

const asError = (e: unknown) =>
  e instanceof Error ? e : new Error(typeof e === 'string' ? e : '');

export function useAiAnalysis(scope: ManagerScopeId) {
  const { orgId } = useAuth();
  const key = orgId ? `${orgId}|${scope ?? ''}` : null;
  const [settled, setSettled] = useState<Settled | null>(null);
  const [forcing, setForcing] = useState(false);

  // Every visit and every change of scope asks again; the backend may answer from its cache.
  useEffect(() => {
    if (!key) return;
    let live = true;
    requestAnalysis(scope, false)
      .then((data) => live && setSettled((prev) => settle(prev, key, data)))
      .catch((e: unknown) => live && setSettled((prev) => settle(prev, key, asError(e))));
    return () => {
      live = false;
    };
  }, [key, scope]);

  const generate = useCallback(
    async (forceRefresh: boolean) => {
      if (!key) return;
      setForcing(true);
      setSettled((prev) => (prev?.key === key ? { ...prev, error: null } : prev));
      try {
        const data = await requestAnalysis(scope, forceRefresh);
        setSettled((prev) => settle(prev, key, data));
      } catch (e) {
        setSettled((prev) => settle(prev, key, asError(e)));
      } finally {
        setForcing(false);
      }
    },
    [key, scope],
  );

  const current = settled !== null && settled.key === key ? settled : null;
  return {
    analysis: current?.analysis ?? null,
    isLoading: current === null,
    isGenerating: current === null || forcing,
    error: current?.error ?? null,
    isCached: current?.cached ?? false,
    isFallback: current?.fallback ?? false,
    generate,
  };
}
