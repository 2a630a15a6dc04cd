import { useCallback, useEffect, useRef, useState } from 'react';

import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { HOST_COMMANDS, hostBridge } from '@/lib/host/bridge';

import {
  type AppNotification,
  countUnreadForBadge,
  markAllNotificationsAsRead,
  markNotificationAsRead,
  NOTIFICATION_LIST_CAP,
  subscribeToNotifications,
} from './notifications';

const PAGE_SIZE = 10;
const PAGE_SIZE_MAX = 200;

interface Live {
  key: string;
  list: AppNotification[];
  error: Error | null;
  hasMore: boolean;
}

const asError = (e: unknown) => (e instanceof Error ? e : new Error(String(e)));

export function useNotifications(unreadOnly = false) {
  const { orgId, uid } = useRequiredAuth();
  const [pageSize, setPageSize] = useState(PAGE_SIZE);
  const key = `${orgId}/${uid}/${unreadOnly}/${pageSize}`;
  const [live, setLive] = useState<Live | null>(null);

  useEffect(() => {
    return subscribeToNotifications(
      orgId,
      uid,
      (list) => setLive({ key, list, error: null, hasMore: list.length >= pageSize }),
      (error) =>
        setLive((s) => ({
          key,
          list: s?.list ?? [],
          error: asError(error),
          hasMore: false,
        })),
      unreadOnly,
      Math.min(pageSize, NOTIFICATION_LIST_CAP),
    );
  }, [orgId, uid, unreadOnly, pageSize, key]);

  // While a larger page loads, the previous one stays on screen.
  const shown = live;
  const hasMore = live?.key === key ? live.hasMore : false;
  const notifications = shown?.list ?? [];
  const loadMore = useCallback(() => {
    if (hasMore) setPageSize((n) => Math.min(n + PAGE_SIZE, PAGE_SIZE_MAX));
  }, [hasMore]);
  const markAsRead = useCallback(
    (id: string) => markNotificationAsRead(orgId, uid, id),
    [orgId, uid],
  );
  const markAllAsRead = useCallback(() => markAllNotificationsAsRead(orgId, uid), [orgId, uid]);

  return {
    isLoading: shown === null,
    notifications,
    unreadCount: notifications.filter((n) => !n.isRead).length,
    error: shown?.error ?? null,
    markAsRead,
    markAllAsRead,
    loadMore,
    hasMore,
  };
}

/** Unread notifications other than mentions, among the newest 50 unread. */
export function useUnreadNotificationsCount() {
  const { orgId, uid } = useRequiredAuth();
  const key = `${orgId}/${uid}`;
  const [live, setLive] = useState<{ key: string; count: number; error: Error | null } | null>(
    null,
  );
  useEffect(
    () =>
      subscribeToNotifications(
        orgId,
        uid,
        (list) => setLive({ key, count: countUnreadForBadge(list), error: null }),
        (error) => setLive((s) => ({ key, count: s?.count ?? 0, error: asError(error) })),
        true,
      ),
    [orgId, uid, key],
  );
  const current = live?.key === key ? live : null;
  return { isLoading: current === null, count: current?.count ?? 0, error: current?.error ?? null };
}

/**
 * Mirrors `count` on the Dock icon inside the desktop host: once on mount and
 * then only when it changes. In a browser nothing is sent; failures are ignored.
 */
export function useDockBadge(count: number, bridge = hostBridge) {
  const sent = useRef<number | null>(null);
  useEffect(() => {
    if (sent.current === count) return;
    sent.current = count;
    const host = bridge();
    if (!host) return;
    host.invoke(HOST_COMMANDS.setBadgeCount, { count }).catch(() => undefined);
  }, [count, bridge]);
}
