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

export function useAiAnalysis(scope: ManagerScopeId) {
  const { orgId } = useAuth();
  const [analysis, setAnalysis] = useState<AiAnalysis | null>(null);
  const [isLoading, setIsLoading] = useState(true);
  const [isGenerating, setIsGenerating] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [isCached, setIsCached] = useState(false);
  const [isFallback, setIsFallback] = useState(false);

  const generate = useCallback(
    async (forceRefresh: boolean, isCurrent: () => boolean = () => true) => {
      if (!orgId) return;
      setIsGenerating(true);
      setError(null);
      try {
        const call = httpsCallable<{ scopeId: string | null; forceRefresh: boolean }, AiResponse>(
          functions,
          'generateAiAnalysis',
        );
        const { data } = await call({ scopeId: scope, forceRefresh });
        if (!isCurrent()) return;
        if (data?.success && data.analysis) {
          setAnalysis(data.analysis);
          setIsCached(Boolean(data.cached));
          setIsFallback(Boolean(data.fallback));
        } else {
          setError('Analyse non disponible');
        }
      } catch (e) {
        if (isCurrent()) {
          setError(e instanceof Error && e.message ? e.message : 'Erreur lors de la génération');
        }
      } finally {
        if (isCurrent()) {
          setIsGenerating(false);
          setIsLoading(false);
        }
      }
    },
    [orgId, scope],
  );

  useEffect(() => {
    let current = true;
    setAnalysis(null);
    setIsLoading(true);
    setIsCached(false);
    setIsFallback(false);
    void generate(false, () => current);
    return () => {
      current = false;
    };
  }, [generate]);

  return { analysis, isLoading, isGenerating, error, isCached, isFallback, generate };
}
