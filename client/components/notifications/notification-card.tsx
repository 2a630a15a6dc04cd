import { cn } from '@/components/ui/cn';
import type { AppNotification } from '@/lib/notifications/notifications';
import { notificationEmoji, pageDate } from '@/lib/notifications/presentation';
import { toDate } from '@/lib/time-values';

/** A notification on the notifications page; a click on an unread one marks it read. */
export function NotificationCard({
  notification: n,
  onMarkRead,
  now,
}: {
  notification: AppNotification;
  onMarkRead: (id: string) => void;
  now?: Date;
}) {
  return (
    <button
      type="button"
      onClick={() => !n.isRead && onMarkRead(n.id)}
      className={cn(
        'flex w-full items-start gap-4 rounded-2xl border p-4 text-left transition',
        n.isRead
          ? 'border-slate-200 bg-white dark:border-night-line dark:bg-night-raised'
          : 'border-brand/30 bg-brand/[0.04] hover:border-brand/60 dark:border-brand/30 dark:bg-brand/10',
      )}
    >
      <span className="flex size-11 shrink-0 items-center justify-center rounded-xl bg-slate-100 font-emoji text-xl dark:bg-white/5">
        {notificationEmoji(n.type)}
      </span>
      <span className="min-w-0 flex-1">
        <span className="flex items-center gap-2">
          <span className={cn('truncate text-sm', n.isRead ? 'font-semibold' : 'font-extrabold')}>
            {n.title}
          </span>
          {!n.isRead && (
            <span aria-label="Non lue" className="size-2 shrink-0 rounded-full bg-brand" />
          )}
        </span>
        <span className="mt-0.5 line-clamp-2 text-sm text-slate-600 dark:text-slate-300">
          {n.body}
        </span>
        <span className="mt-1.5 block text-xs text-slate-400">
          {pageDate(toDate(n.createdAt), now)}
        </span>
      </span>
    </button>
  );
}
