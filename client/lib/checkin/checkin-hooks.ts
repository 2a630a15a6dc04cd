// Screen state for the check-in: submitting, this week's live status, and the
// history. Each is bound to the signed-in user and the loaded organisation.
import { useCallback, useEffect, useMemo, useState } from 'react';

import { COLLECTIONS } from '@/lib/backend';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useOrg } from '@/lib/org/org-provider';

import {
  type Checkin,
  CheckinError,
  checkinId,
  type CheckinErrorCode,
  type CheckinSubmission,
  getCheckinHistory,
  getWeeklyCheckinStatus,
  HISTORY_DEFAULT_MAX,
  submitCheckin as submit,
  subscribeToWeeklyCheckinStatus,
  type WeeklyCheckinStatus,
} from './checkin-service';
import type { CheckinStatusValue } from './dimensions';
import { getMoodDays, isMoodDayToday } from './org-settings';
import { formatWeekKey, getWeekInfo } from './week';

export const ORG_NOT_LOADED_MESSAGE = 'Organisation non chargee';

function useMoodDays() {
  const { org, isLoading } = useOrg();
  const moodDays = useMemo(() => getMoodDays(org), [org]);
  return { org, isOrgReady: !isLoading && org !== null, moodDays };
}

export function useCheckin() {
  const { uid, orgId, user } = useRequiredAuth();
  const { org, isOrgReady, moodDays } = useMoodDays();
  const [isSubmitting, setSubmitting] = useState(false);
  const [error, setError] = useState<Error | null>(null);
  const [currentWeekLabel] = useState(() => formatWeekKey(getWeekInfo().weekKey));

  const submitCheckin = useCallback(
    async (
      answers: Record<string, number> | undefined,
      status: CheckinStatusValue = 'working',
    ): Promise<CheckinSubmission> => {
      if (!org || !user) throw new Error(ORG_NOT_LOADED_MESSAGE);
      setError(null);
      setSubmitting(true);
      try {
        return await submit(orgId, uid, {
          status,
          answers,
          teamId: user.teamId,
          serviceId: user.primaryServiceId,
        });
      } catch (failure) {
        setError(failure instanceof Error ? failure : new Error(String(failure)));
        throw failure;
      } finally {
        setSubmitting(false);
      }
    },
    [org, user, orgId, uid],
  );

  return {
    isSubmitting,
    isOrgReady,
    error,
    errorCode: (error instanceof CheckinError ? error.code : null) as CheckinErrorCode | null,
    submitCheckin,
    isCheckinDay: isMoodDayToday(moodDays),
    moodDays,
    currentWeekLabel,
    clearError: useCallback(() => setError(null), []),
  };
}

export interface DataError {
  code: 'PERMISSION_DENIED' | 'NETWORK_ERROR' | 'UNKNOWN_ERROR';
  message: string;
}

function codeAndMessage(error: unknown): { code: string; message: string } {
  const e = (error ?? {}) as { code?: unknown; message?: unknown };
  return {
    code: typeof e.code === 'string' ? e.code : '',
    message: typeof e.message === 'string' ? e.message : '',
  };
}

const isPermissionError = (code: string, message: string) =>
  code === 'permission-denied' || message.includes('permission');

export function classifyStatusError(error: unknown, path: string): DataError {
  const { code, message } = codeAndMessage(error);
  if (isPermissionError(code, message)) {
    return {
      code: 'PERMISSION_DENIED',
      message: `Access denied to ${path}. Check Firestore rules or user status.`,
    };
  }
  if (code === 'unavailable' || message.includes('network')) {
    return { code: 'NETWORK_ERROR', message: 'Network unavailable. Check your connection.' };
  }
  return { code: 'UNKNOWN_ERROR', message: message || 'Unknown error occurred' };
}

export function useCheckinStatus() {
  const { uid, orgId } = useRequiredAuth();
  const { isOrgReady, moodDays } = useMoodDays();
  // One week for the lifetime of the screen: reads and the subscription all
  // use the moment the screen opened, even after midnight on Sunday.
  const [openedAt] = useState(() => new Date());
  const week = useMemo(() => getWeekInfo(openedAt), [openedAt]);
  const [state, setState] = useState<{
    key: string;
    status: WeeklyCheckinStatus | null;
    isLoading: boolean;
    error: DataError | null;
  } | null>(null);
  const key = `${orgId}/${uid}`;
  const [reads, setReads] = useState(0);

  useEffect(() => {
    let active = true;
    const path = `${COLLECTIONS.checkins(orgId)}/${checkinId(uid, week.weekKey)}`;
    const update = (patch: Partial<NonNullable<typeof state>>) =>
      active &&
      setState((s) => ({
        ...(s?.key === key ? s : { key, status: null, isLoading: true, error: null }),
        ...patch,
      }));
    const clock = { now: () => openedAt };
    getWeeklyCheckinStatus(orgId, uid, clock).then(
      (status) => update({ status, isLoading: false, error: null }),
      (error: unknown) =>
        update({
          status: { canSubmit: false, weekKey: week.weekKey, existingCheckin: null },
          isLoading: false,
          error: classifyStatusError(error, path),
        }),
    );
    const stop = subscribeToWeeklyCheckinStatus(
      orgId,
      uid,
      (status) => update({ status, isLoading: false, error: null }),
      (error) => console.error('[useCheckinStatus] real-time listener error:', error),
      clock,
    );
    return () => {
      active = false;
      stop();
    };
  }, [orgId, uid, key, openedAt, week.weekKey, reads]);

  const current = state?.key === key ? state : null;
  const status = current?.status ?? null;
  const isLoading = current?.isLoading ?? true;
  const isCheckinDay = isMoodDayToday(moodDays);
  return {
    isLoading,
    isOrgReady,
    isReady: isOrgReady && !isLoading && status !== null,
    hasCheckedInThisWeek: status !== null && !status.canSubmit,
    existingCheckin: status && !status.canSubmit ? status.existingCheckin : null,
    isCheckinDay,
    canCheckin: isCheckinDay && status?.canSubmit === true,
    weekKey: week.weekKey,
    weekLabel: formatWeekKey(week.weekKey),
    moodDays,
    hasPermissionError: current?.error?.code === 'PERMISSION_DENIED',
    error: current?.error ?? null,
    refresh: useCallback(() => setReads((n) => n + 1), []),
  };
}

export function classifyHistoryError(error: unknown, orgId: string, uid: string, max: number) {
  const { code, message } = codeAndMessage(error);
  if (isPermissionError(code, message)) {
    return {
      code: 'PERMISSION_DENIED' as const,
      message: `Cannot query checkins. Check Firestore rules for: orgs/${orgId}/checkins WHERE userId==${uid} ORDER BY weekStart DESC LIMIT ${max}`,
    };
  }
  return { code: 'UNKNOWN_ERROR' as const, message: message || 'Failed to load history' };
}

export function useCheckinHistory(max = HISTORY_DEFAULT_MAX) {
  const { uid, orgId } = useRequiredAuth();
  const [state, setState] = useState<{
    key: string;
    checkins: Checkin[];
    isLoading: boolean;
    error: DataError | null;
  } | null>(null);
  const [reads, setReads] = useState(0);
  const key = `${orgId}/${uid}/${max}/${reads}`;

  useEffect(() => {
    let active = true;
    getCheckinHistory(orgId, uid, max).then(
      (checkins) => active && setState({ key, checkins, isLoading: false, error: null }),
      (error: unknown) =>
        active &&
        setState({
          key,
          checkins: [],
          isLoading: false,
          error: classifyHistoryError(error, orgId, uid, max),
        }),
    );
    return () => {
      active = false;
    };
  }, [orgId, uid, max, key]);

  const current = state?.key === key ? state : null;
  return {
    isLoading: current?.isLoading ?? true,
    checkins: current?.checkins ?? [],
    error: current?.error ?? null,
    hasPermissionError: current?.error?.code === 'PERMISSION_DENIED',
    refresh: useCallback(() => setReads((n) => n + 1), []),
  };
}
