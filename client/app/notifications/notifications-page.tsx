import { CheckCheck } from 'lucide-react';

import { NotificationCard } from '@/components/notifications/notification-card';
import { Button } from '@/components/ui/button';
import { useNotifications } from '@/lib/notifications/hooks';

/** "/notifications": every notification, mentions included. */
export function NotificationsPage() {
  const { isLoading, notifications, unreadCount, markAsRead, markAllAsRead, hasMore, loadMore } =
    useNotifications();
  return (
    <div className="space-y-6">
      <div className="flex items-end justify-between gap-4">
        <div>
          <h1 className="text-2xl font-extrabold tracking-tight">Notifications</h1>
          {unreadCount > 0 && (
            <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
              {unreadCount} non lue(s)
            </p>
          )}
        </div>
        {unreadCount > 0 && (
          <Button variant="secondary" onClick={() => void markAllAsRead()}>
            <CheckCheck className="size-4" />
            Tout marquer comme lu
          </Button>
        )}
      </div>

      {isLoading ? (
        <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
          {Array.from({ length: 5 }, (_, i) => (
            <div
              key={i}
              className="h-24 animate-pulse rounded-2xl bg-slate-200/70 dark:bg-white/5"
              aria-hidden
            />
          ))}
        </div>
      ) : notifications.length === 0 ? (
        <p className="rounded-3xl border border-dashed border-slate-300 py-16 text-center text-sm text-slate-500 dark:border-night-line dark:text-slate-400">
          Aucune notification pour le moment.
        </p>
      ) : (
        <div className="grid grid-cols-1 gap-3 lg:grid-cols-2">
          {notifications.map((n) => (
            <NotificationCard
              key={n.id}
              notification={n}
              onMarkRead={(id) => void markAsRead(id)}
            />
          ))}
        </div>
      )}
      {hasMore && (
        <div className="flex justify-center">
          <Button variant="ghost" onClick={loadMore}>
            Charger plus
          </Button>
        </div>
      )}
    </div>
  );
}
