// Reads of the statistics documents under orgs/{orgId}/managerStats. Missing
// documents arrive as null; failed live queries are logged here and handed on.
import { type DataAccess, dataAccess, type StoredDoc } from '@/lib/checkin/backend-data';

import type { ManagerAnalytics, ManagerPulse, ManagerWeeklyStats } from './stats-types';

/** A scope: null for the whole organisation, else a service id. */
export type ManagerScopeId = string | null;

export function scopeKey(scope: ManagerScopeId): string {
  return scope ?? 'global';
}

const statsPath = (orgId: string, id: string) => `orgs/${orgId}/managerStats/${id}`;
export const weeklyStatsId = (scope: ManagerScopeId, weekId: string) =>
  `weekly_${scopeKey(scope)}_${weekId}`;
export const pulseId = (scope: ManagerScopeId) => `pulse_${scopeKey(scope)}`;
export const analyticsId = (scope: ManagerScopeId) => `analytics_${scopeKey(scope)}`;

function toRecord<T>(doc: StoredDoc | null): T | null {
  return doc ? ({ ...doc.data, id: doc.id } as T) : null;
}

interface Options {
  data?: DataAccess;
}

function watch<T>(
  path: string,
  label: string,
  onData: (value: T | null) => void,
  onError: (error: unknown) => void,
  data: DataAccess,
): () => void {
  return data.watchDocument(
    path,
    (doc) => onData(toRecord<T>(doc)),
    (error) => {
      console.error(`[managerStats] ${label} subscription error:`, error);
      onError(error);
    },
  );
}

export function subscribeToManagerWeeklyStats(
  orgId: string,
  scope: ManagerScopeId,
  weekId: string,
  onData: (stats: ManagerWeeklyStats | null) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: Options = {},
): () => void {
  const path = statsPath(orgId, weeklyStatsId(scope, weekId));
  return watch(path, 'Weekly stats', onData, onError, data);
}

export function subscribeToManagerPulse(
  orgId: string,
  scope: ManagerScopeId,
  onData: (pulse: ManagerPulse | null) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: Options = {},
): () => void {
  return watch(statsPath(orgId, pulseId(scope)), 'Pulse', onData, onError, data);
}

export function subscribeToWeeklyAnalytics(
  orgId: string,
  scope: ManagerScopeId,
  onData: (analytics: ManagerAnalytics | null) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: Options = {},
): () => void {
  const path = statsPath(orgId, analyticsId(scope));
  return watch(path, 'Weekly analytics', onData, onError, data);
}

export async function fetchWeeklyStatsDocument(
  orgId: string,
  scope: ManagerScopeId,
  weekId: string,
  { data = dataAccess }: Options = {},
): Promise<ManagerWeeklyStats | null> {
  return toRecord(await data.getDocument(statsPath(orgId, weeklyStatsId(scope, weekId))));
}

export async function fetchPulseDocument(
  orgId: string,
  scope: ManagerScopeId,
  { data = dataAccess }: Options = {},
): Promise<ManagerPulse | null> {
  return toRecord(await data.getDocument(statsPath(orgId, pulseId(scope))));
}

export async function fetchAnalyticsDocument(
  orgId: string,
  scope: ManagerScopeId,
  { data = dataAccess }: Options = {},
): Promise<ManagerAnalytics | null> {
  return toRecord(await data.getDocument(statsPath(orgId, analyticsId(scope))));
}
