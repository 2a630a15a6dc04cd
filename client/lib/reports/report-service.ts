// Reads and writes of orgs/{orgId}/reports and the two report callables.
import { useCallback, useEffect, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';
import { db, functions, httpsCallable } from '@/lib/backend';
import {
  collection,
  deleteDoc,
  doc,
  getDoc,
  getDocs,
  limit,
  orderBy,
  query,
  updateDoc,
} from '@/lib/backend/db';
import { callWithRetry } from '@/lib/backend/retry';

import { generateSharePassword, type ManagerReport, sha256Hex } from './report-logic';

export interface ReportListEntry {
  id: string;
  title: string;
  periodStart: string;
  periodEnd: string;
  generatedAt: unknown;
  healthScore: number;
  healthScoreDelta: number;
  alertsCount: number;
  servicesCount: number;
}

type Data = Record<string, unknown>;
const reportsPath = (orgId: string) => `orgs/${orgId}/reports`;

export async function fetchReports(orgId: string, max = 12): Promise<ReportListEntry[]> {
  const snap = await getDocs(
    query(collection<Data>(db, reportsPath(orgId)), orderBy('generatedAt', 'desc'), limit(max)),
  );
  return snap.docs.map((d) => {
    const data = d.data() as Partial<ManagerReport>;
    const s = data.summary ?? {};
    return {
      id: d.id,
      title: data.title ?? '',
      periodStart: data.periodStart ?? '',
      periodEnd: data.periodEnd ?? '',
      generatedAt: data.generatedAt,
      healthScore: s.healthScore ?? 0,
      healthScoreDelta: s.healthScoreDelta ?? 0,
      alertsCount: s.alertsCount ?? 0,
      servicesCount: s.servicesCount ?? 0,
    };
  });
}

export async function fetchReportDetail(
  orgId: string,
  reportId: string,
): Promise<ManagerReport | null> {
  const snap = await getDoc(doc<Data>(db, `${reportsPath(orgId)}/${reportId}`));
  return snap.exists() ? ({ ...snap.data(), id: snap.id } as ManagerReport) : null;
}

export async function generateReport(
  orgId: string,
): Promise<{ success: boolean; reportId?: string }> {
  const call = httpsCallable<{ orgId: string }, { success: boolean; reportId?: string }>(
    functions,
    'generateReport',
  );
  const { data } = await callWithRetry(() => call({ orgId }), 'generateReport');
  return data;
}

export async function deleteReport(orgId: string, reportId: string): Promise<void> {
  await deleteDoc(doc<Data>(db, `${reportsPath(orgId)}/${reportId}`));
}

/** Stores only the digest; the password is returned for the detail view to show once. */
export async function enableReportSharing(
  orgId: string,
  reportId: string,
  orgName: string,
  orgLogoUrl: string | null,
): Promise<string> {
  const password = generateSharePassword();
  await updateDoc(doc<Data>(db, `${reportsPath(orgId)}/${reportId}`), {
    sharePasswordHash: await sha256Hex(password),
    orgId,
    orgName,
    orgLogoUrl,
  });
  return password;
}

export async function verifyReportPassword(
  orgId: string,
  reportId: string,
  password: string,
): Promise<ManagerReport | null> {
  const call = httpsCallable<
    { orgId: string; reportId: string; password: string },
    { report: ManagerReport | null }
  >(functions, 'verifyReportPassword');
  const { data } = await call({ orgId, reportId, password });
  return data?.report ?? null;
}

export type ReportOutcome =
  { success: true; reportId?: string } | { success: false; error: string };

function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback;
}

export function useReports() {
  const { orgId } = useAuth();
  const [reports, setReports] = useState<ReportListEntry[]>([]);
  const [isLoading, setIsLoading] = useState(true);
  const [error, setError] = useState<unknown>(null);
  const [isGenerating, setIsGenerating] = useState(false);
  const [isDeleting, setIsDeleting] = useState(false);

  const refresh = useCallback(async () => {
    if (!orgId) return;
    try {
      setReports(await fetchReports(orgId));
      setError(null);
    } catch (e) {
      console.error('[useReports] Error fetching reports:', e);
      setError(e);
    } finally {
      setIsLoading(false);
    }
  }, [orgId]);

  useEffect(() => {
    if (!orgId) return;
    let live = true;
    fetchReports(orgId)
      .then((list) => {
        if (live) setReports(list);
      })
      .catch((e: unknown) => {
        console.error('[useReports] Error fetching reports:', e);
        if (live) setError(e);
      })
      .finally(() => {
        if (live) setIsLoading(false);
      });
    return () => {
      live = false;
    };
  }, [orgId]);

  const generate = useCallback(async (): Promise<ReportOutcome> => {
    if (!orgId) return { success: false, error: 'Organisation non trouvée' };
    setIsGenerating(true);
    try {
      const result = await generateReport(orgId);
      if (!result?.success) return { success: false, error: 'Erreur lors de la génération' };
      await refresh();
      return { success: true, reportId: result.reportId };
    } catch (e) {
      return { success: false, error: messageOf(e, 'Erreur inconnue') };
    } finally {
      setIsGenerating(false);
    }
  }, [orgId, refresh]);

  const remove = useCallback(
    async (reportId: string): Promise<ReportOutcome> => {
      if (!orgId) return { success: false, error: 'Organisation non trouvée' };
      setIsDeleting(true);
      try {
        await deleteReport(orgId, reportId);
        await refresh();
        return { success: true };
      } catch (e) {
        console.error('[useReports] Error deleting report:', e);
        return { success: false, error: messageOf(e, 'Erreur inconnue') };
      } finally {
        setIsDeleting(false);
      }
    },
    [orgId, refresh],
  );

  return {
    reports,
    isLoading,
    error,
    generateReport: generate,
    isGenerating,
    deleteReport: remove,
    isDeleting,
    refresh,
  };
}

export function useReportDetail(reportId: string | null) {
  const { orgId } = useAuth();
  const key = orgId && reportId ? `${orgId}|${reportId}` : null;
  const [tick, setTick] = useState(0);
  const [result, setResult] = useState<{
    key: string;
    report: ManagerReport | null;
    error: string | null;
  } | null>(null);

  useEffect(() => {
    if (!orgId || !reportId || !key) return;
    let live = true;
    fetchReportDetail(orgId, reportId)
      .then((found) => {
        if (live) setResult({ key, report: found, error: found ? null : 'Rapport non trouvé' });
      })
      .catch((e: unknown) => {
        console.error('[useReportDetail] Error fetching report:', e);
        if (live) setResult({ key, report: null, error: messageOf(e, 'Erreur de chargement') });
      });
    return () => {
      live = false;
    };
  }, [orgId, reportId, key, tick]);

  const refresh = useCallback(() => setTick((t) => t + 1), []);
  const fresh = result !== null && result.key === key;
  return {
    report: fresh ? result.report : null,
    isLoading: !fresh,
    error: fresh ? result.error : null,
    refresh,
  };
}
