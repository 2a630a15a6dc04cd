import { Bell } from 'lucide-react';
import { Popover } from 'radix-ui';
import { useState } from 'react';
import { useNavigate } from 'react-router';

import { cn } from '@/components/ui/cn';
import { useNotifications } from '@/lib/notifications/hooks';
import { type AppNotification, bellBadgeText, isMention } from '@/lib/notifications/notifications';
import { notificationTarget, shortAge } from '@/lib/notifications/presentation';
import { toDate } from '@/lib/time-values';

import { NotificationSymbolDisc } from './notification-symbol';

export function NotificationBell({ count }: { count: number }) {
  const [open, setOpen] = useState(false);
  const badge = bellBadgeText(count);
  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label={badge ? `Notifications (${badge})` : 'Notifications'}
          className="relative flex size-10 items-center justify-center rounded-xl text-slate-600 transition hover:bg-white hover:text-slate-900 data-[state=open]:bg-white dark:text-slate-300 dark:hover:bg-white/5 dark:hover:text-white dark:data-[state=open]:bg-white/5"
        >
          <Bell className="size-5" />
          {badge && (
            <span
              data-testid="bell-badge"
              className="absolute -top-0.5 -right-0.5 flex h-[18px] min-w-[18px] items-center justify-center rounded-full bg-red-500 px-1 text-[10px] font-bold text-white ring-2 ring-slate-50 dark:ring-night"
            >
              {badge}
            </span>
          )}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          align="end"
          sideOffset={10}
          className="z-50 flex max-h-[480px] w-[380px] flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-2xl data-[state=open]:animate-fade-in dark:border-night-line dark:bg-night-raised"
        >
          <BellPanel onNavigate={() => setOpen(false)} />
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function BellPanel({ onNavigate }: { onNavigate: () => void }) {
  const { isLoading, notifications, markAsRead, markAllAsRead, hasMore, loadMore } =
    useNotifications();
  const navigate = useNavigate();
  const listed = notifications.filter((n) => !isMention(n.type));

  const open = async (n: AppNotification) => {
    if (!n.isRead) await markAsRead(n.id);
    const target = notificationTarget(n);
    if (!target) return;
    onNavigate();
    navigate(target);
  };

  return (
    <>
      <div className="flex items-center justify-between border-b border-slate-200 px-4 py-3 dark:border-night-line">
        <h2 className="font-bold">Notifications</h2>
        <button
          type="button"
          onClick={() => void markAllAsRead()}
          className="rounded-lg px-2 py-1 text-xs font-semibold text-brand transition hover:bg-brand/10 dark:text-violet-300"
        >
          Tout lire
        </button>
      </div>
      <div className="flex-1 overflow-y-auto p-2">
        {isLoading ? (
          Array.from({ length: 4 }, (_, i) => <RowPlaceholder key={i} />)
        ) : listed.length === 0 ? (
          <p className="px-4 py-10 text-center text-sm text-slate-500 dark:text-slate-400">
            Aucune notification
          </p>
        ) : (
          listed.map((n) => (
            <button
              key={n.id}
              type="button"
              onClick={() => void open(n)}
              className="flex w-full items-start gap-3 rounded-xl px-3 py-2.5 text-left transition hover:bg-slate-50 dark:hover:bg-white/5"
            >
              <NotificationSymbolDisc type={n.type} />
              <span className="min-w-0 flex-1">
                <span
                  className={cn(
                    'block truncate text-sm',
                    n.isRead ? 'font-medium text-slate-600 dark:text-slate-300' : 'font-bold',
                  )}
                >
                  {n.title}
                </span>
                <span className="line-clamp-2 text-xs text-slate-500 dark:text-slate-400">
                  {n.body}
                </span>
                <span className="mt-0.5 block text-[11px] text-slate-400">
                  {shortAge(toDate(n.createdAt))}
                </span>
              </span>
              {!n.isRead && (
                <span
                  aria-label="Non lue"
                  className="mt-1.5 size-2 shrink-0 rounded-full bg-brand"
                />
              )}
            </button>
          ))
        )}
        {hasMore && (
          <button
            type="button"
            onClick={loadMore}
            className="mt-1 w-full rounded-xl py-2 text-xs font-semibold text-slate-500 transition hover:bg-slate-50 hover:text-slate-900 dark:hover:bg-white/5 dark:hover:text-white"
          >
            Charger plus
          </button>
        )}
      </div>
    </>
  );
}

function RowPlaceholder() {
  return (
    <div className="flex animate-pulse items-start gap-3 px-3 py-2.5" aria-hidden>
      <span className="size-9 rounded-full bg-slate-200 dark:bg-white/10" />
      <span className="flex-1 space-y-2 pt-1">
        <span className="block h-3 w-2/3 rounded bg-slate-200 dark:bg-white/10" />
        <span className="block h-2.5 w-full rounded bg-slate-100 dark:bg-white/5" />
      </span>
    </div>
  );
}
