// Notifications the backend writes for each user. The client lists them,
// marks them read and routes a click; mentions are kept apart for the wall.
import { COLLECTIONS } from '@/lib/backend';
import { type DataAccess, dataAccess, type StoredDoc } from '@/lib/checkin/backend-data';
import { patchDoc, serverTime } from '@/lib/data/documents';

export interface AppNotification {
  id: string;
  type: string;
  title: string;
  body: string;
  data?: { gameId?: string; challengeId?: string; eventId?: string; parentId?: string };
  isRead: boolean;
  readAt?: unknown;
  createdAt?: unknown;
}

export const MENTION_TYPES = ['mention_wall', 'mention_comment'] as const;
export const NOTIFICATION_LIST_CAP = 50;

export const isMention = (type: string) => (MENTION_TYPES as readonly string[]).includes(type);

const toNotification = (d: StoredDoc): AppNotification =>
  ({ ...d.data, id: d.id }) as unknown as AppNotification;

export function subscribeToNotifications(
  orgId: string,
  uid: string,
  onList: (list: AppNotification[]) => void,
  onError: (error: unknown) => void,
  unreadOnly = false,
  max = NOTIFICATION_LIST_CAP,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchQuery(
    COLLECTIONS.notifications(orgId, uid),
    {
      where: unreadOnly ? [['isRead', '==', false]] : [],
      orderBy: ['createdAt', 'desc'],
      limit: Math.min(max, NOTIFICATION_LIST_CAP),
    },
    (docs) => onList(docs.map(toNotification)),
    onError,
  );
}

export function markNotificationAsRead(orgId: string, uid: string, id: string): Promise<void> {
  return patchDoc(`${COLLECTIONS.notifications(orgId, uid)}/${id}`, {
    isRead: true,
    readAt: serverTime(),
  });
}

export async function markAllNotificationsAsRead(
  orgId: string,
  uid: string,
  data: DataAccess = dataAccess,
): Promise<void> {
  const unread = await data.queryDocuments(COLLECTIONS.notifications(orgId, uid), {
    where: [['isRead', '==', false]],
    orderBy: ['createdAt', 'desc'],
    limit: NOTIFICATION_LIST_CAP,
  });
  await Promise.all(unread.map((d) => markNotificationAsRead(orgId, uid, d.id)));
}

const mentionQuery = (unreadOnly: boolean, max: number) => ({
  where: [
    ['type', 'in', [...MENTION_TYPES]] as const,
    ...(unreadOnly ? [['isRead', '==', false] as const] : []),
  ],
  orderBy: ['createdAt', 'desc'] as const,
  limit: max,
});

export function subscribeToUnreadMentionCount(
  orgId: string,
  uid: string,
  onCount: (count: number) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchQuery(
    COLLECTIONS.notifications(orgId, uid),
    mentionQuery(true, 100),
    (docs) => onCount(docs.length),
    onError,
  );
}

export function subscribeToMentionParentIds(
  orgId: string,
  uid: string,
  onSet: (parentIds: Set<string>) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchQuery(
    COLLECTIONS.notifications(orgId, uid),
    mentionQuery(false, 200),
    (docs) => {
      const ids = new Set<string>();
      for (const d of docs) {
        const parentId = (d.data.data as AppNotification['data'])?.parentId;
        if (parentId) ids.add(parentId);
      }
      onSet(ids);
    },
    onError,
  );
}

export async function markMentionNotificationsAsRead(
  orgId: string,
  uid: string,
  data: DataAccess = dataAccess,
): Promise<void> {
  const unread = await data.queryDocuments(COLLECTIONS.notifications(orgId, uid), {
    where: [
      ['type', 'in', [...MENTION_TYPES]],
      ['isRead', '==', false],
    ],
    limit: 100,
  });
  await Promise.all(unread.map((d) => markNotificationAsRead(orgId, uid, d.id)));
}

/** The count the bell and the Dock show: unread ones that are not mentions. */
export function countUnreadForBadge(unread: readonly Pick<AppNotification, 'type'>[]): number {
  return unread.filter((n) => !isMention(n.type)).length;
}

/** The bell's label: nothing at 0, "9+" above 9. */
export function bellBadgeText(count: number): string | null {
  if (count <= 0) return null;
  return count > 9 ? '9+' : String(count);
}
