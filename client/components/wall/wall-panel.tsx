import { AtSign, CalendarDays, ChevronDown } from 'lucide-react';
import { DropdownMenu } from 'radix-ui';
import {
  Fragment,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
} from 'react';

import { cn } from '@/components/ui/cn';
import { useAuth } from '@/lib/auth/auth-provider';
import {
  markMentionNotificationsAsRead,
  subscribeToMentionParentIds,
  subscribeToUnreadMentionCount,
} from '@/lib/notifications/notifications';
import { useOrg } from '@/lib/org/org-provider';
import { useUserNames } from '@/lib/org/members-hooks';
import { toDateOrNull } from '@/lib/time-values';
import { useReactionToggle } from '@/lib/wall/use-reaction-toggle';
import { type WallItem, useZeziziza } from '@/lib/wall/use-zeziziza';
import { useUnseenComments } from '@/lib/wall/unseen-comments';
import { itemPath, mentionsOf } from '@/lib/wall/wall-feed';
import {
  arrivalOf,
  dayBreaks,
  dayMenu,
  floatingDayOf,
  LABEL_HIDE_MS,
  type Newest,
  newMessagesText,
  scrollStateOf,
} from '@/lib/wall/wall-scroll';
import { createUserPost, MAX_POST_CONTENT_LENGTH } from '@/lib/wall/wall-posts';

import { ThreadView } from './thread-view';
import { type CardContext, GiftCard, WallPostCard } from './wall-cards';
import { WallComposer } from './wall-composer';

const timeOf = (item: WallItem) => toDateOrNull(item.data.createdAt)?.getTime() ?? 0;
// A post whose server time is not back yet belongs to today.
const dateOf = (item: WallItem) => toDateOrNull(item.data.createdAt) ?? new Date();

/** The wall as a chat: the feed, its composer, and a comment thread in place. */
export function WallPanel() {
  const { orgId, uid, user } = useAuth();
  const { org } = useOrg();
  const names = useUserNames();
  const feed = useZeziziza();
  const { getUnseenCount } = useUnseenComments();
  const reactions = useReactionToggle(uid, '[useReactions]');
  const [thread, setThread] = useState<WallItem | null>(null);
  const [mentionsOnly, setMentionsOnly] = useState(false);
  const [mentionIds, setMentionIds] = useState<Set<string>>(new Set());
  const [unreadMentions, setUnreadMentions] = useState(0);

  useEffect(() => {
    if (!orgId || !uid) return;
    const stops = [
      subscribeToMentionParentIds(orgId, uid, setMentionIds, () => setMentionIds(new Set())),
      subscribeToUnreadMentionCount(orgId, uid, setUnreadMentions, () => setUnreadMentions(0)),
    ];
    return () => stops.forEach((s) => s());
  }, [orgId, uid]);

  // Oldest first, each with the user's reactions under way applied.
  const chat = useMemo(
    () =>
      [...feed.items].reverse().map(
        (item) =>
          ({
            ...item,
            data: orgId ? reactions.view(itemPath(orgId, item), item.data) : item.data,
          }) as WallItem,
      ),
    [feed.items, reactions, orgId],
  );
  const shown = useMemo(
    () => (mentionsOnly ? mentionsOf(chat, mentionIds, user?.displayName ?? '') : chat),
    [mentionsOnly, chat, mentionIds, user?.displayName],
  );

  const cardContext = useCallback(
    (item: WallItem): CardContext => ({
      uid: uid ?? '',
      orgId: orgId ?? '',
      names,
      compact: true,
      onReact: (emoji) => orgId && reactions.toggle(itemPath(orgId, item), item.data, emoji),
      onOpenThread: () => setThread(item),
    }),
    [uid, orgId, names, reactions],
  );

  const scroller = useRef<HTMLDivElement>(null);
  const justPosted = useRef(false);
  const nearBottom = useRef(true);
  const newest = useRef<Newest | null>(null);
  const [unseenNew, setUnseenNew] = useState(0);
  const [floating, setFloating] = useState<string | null>(null);
  const hideTimer = useRef<ReturnType<typeof setTimeout> | null>(null);

  const toBottom = useCallback((smooth = false) => {
    const el = scroller.current;
    if (el) el.scrollTo({ top: el.scrollHeight, behavior: smooth ? 'smooth' : 'auto' });
    nearBottom.current = true;
  }, []);

  useLayoutEffect(() => {
    if (feed.isLoading || chat.length === 0) return;
    const ids = chat.map((item) => ({ id: item.data.id, time: timeOf(item) }));
    const { jump, unseen } = arrivalOf(newest.current, ids, {
      justPosted: justPosted.current,
      nearBottom: nearBottom.current,
    });
    newest.current = ids[ids.length - 1];
    if (jump) {
      justPosted.current = false;
      toBottom();
    } else if (unseen > 0) {
      setUnseenNew((n) => n + unseen);
    }
  }, [chat, feed.isLoading, toBottom]);

  // Pictures that finish loading grow the feed: a view kept at the bottom stays there.
  const content = useRef<HTMLDivElement>(null);
  const hasItems = shown.length > 0;
  useEffect(() => {
    const el = content.current;
    if (!el || typeof ResizeObserver === 'undefined') return;
    const observer = new ResizeObserver(() => {
      if (nearBottom.current) toBottom();
    });
    observer.observe(el);
    return () => observer.disconnect();
  }, [toBottom, feed.isLoading, hasItems]);

  const onScroll = () => {
    const el = scroller.current;
    if (!el) return;
    const state = scrollStateOf(el.scrollHeight - el.scrollTop - el.clientHeight);
    nearBottom.current = state.nearBottom;
    if (state.atBottom) setUnseenNew(0);
    if (state.showsDay) {
      const top = el.getBoundingClientRect().top;
      const separators = [...el.querySelectorAll<HTMLElement>('[data-day-label]')].map((sep) => ({
        top: sep.getBoundingClientRect().top - top,
        label: sep.dataset.dayLabel ?? '',
      }));
      setFloating(floatingDayOf(separators));
    } else {
      setFloating(null);
    }
    if (hideTimer.current) clearTimeout(hideTimer.current);
    hideTimer.current = setTimeout(() => setFloating(null), LABEL_HIDE_MS);
  };

  const breaks = useMemo(() => dayBreaks(shown.map(dateOf)), [shown]);
  const breakAt = useMemo(() => new Map(breaks.map((b) => [b.index, b])), [breaks]);
  const days = useMemo(() => dayMenu(breaks), [breaks]);

  const jumpTo = (key: string) => {
    scroller.current
      ?.querySelector(`[data-day="${key}"]`)
      ?.scrollIntoView({ behavior: 'smooth', block: 'start' });
  };

  const toggleMentions = () => {
    setMentionsOnly((on) => {
      if (!on && orgId && uid)
        void markMentionNotificationsAsRead(orgId, uid).catch(() => undefined);
      if (on) requestAnimationFrame(() => toBottom());
      return !on;
    });
  };

  const post = async (content: string | undefined, imageURL?: string) => {
    if (!orgId || !uid) return;
    justPosted.current = true;
    await createUserPost(orgId, {
      ...(content ? { content } : {}),
      ...(imageURL ? { imageURL } : {}),
      authorUid: uid,
      authorName: user?.displayName || 'Anonyme',
      authorPhotoURL: user?.photoURL ?? null,
    });
    setTimeout(() => toBottom(true), 500);
  };

  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="wall-panel">
      <div className={cn('flex min-h-0 flex-1 flex-col', thread && 'hidden')}>
        <header className="flex h-20 shrink-0 items-center gap-2 border-b border-slate-200 px-4 dark:border-night-line">
          <div className="min-w-0 flex-1 leading-tight">
            <p className="truncate font-extrabold">{org?.name || 'Tessiv'}</p>
            <p className="text-xs text-slate-500 dark:text-slate-400">Le mur de la générosité</p>
          </div>
          <button
            type="button"
            onClick={toggleMentions}
            title={mentionsOnly ? 'Voir tout le flux' : 'Mes mentions'}
            aria-label={mentionsOnly ? 'Voir tout le flux' : 'Mes mentions'}
            aria-pressed={mentionsOnly}
            className={cn(
              'relative flex size-9 items-center justify-center rounded-full transition hover:bg-slate-100 dark:hover:bg-white/5',
              mentionsOnly && 'bg-brand/10 text-brand',
            )}
          >
            <AtSign className="size-4" />
            {unreadMentions > 0 && (
              <span className="absolute -top-0.5 -right-0.5 flex h-4 min-w-4 items-center justify-center rounded-full bg-red-500 px-1 text-[10px] font-bold text-white">
                {unreadMentions > 9 ? '9+' : unreadMentions}
              </span>
            )}
          </button>
          <DropdownMenu.Root>
            <DropdownMenu.Trigger asChild>
              <button
                type="button"
                title="Aller à une date"
                className="flex h-9 items-center gap-1 rounded-full px-2.5 text-xs font-semibold transition hover:bg-slate-100 dark:hover:bg-white/5"
              >
                <CalendarDays className="size-4" /> Date <ChevronDown className="size-3" />
              </button>
            </DropdownMenu.Trigger>
            <DropdownMenu.Portal>
              <DropdownMenu.Content
                align="end"
                className="z-50 max-h-80 min-w-44 overflow-y-auto rounded-xl border border-slate-200 bg-white p-1 text-sm shadow-xl dark:border-night-line dark:bg-night-raised"
              >
                {days.map(({ key, label }) => (
                  <DropdownMenu.Item
                    key={key}
                    onSelect={() => jumpTo(key)}
                    className="cursor-pointer rounded-lg px-3 py-1.5 outline-none data-[highlighted]:bg-slate-100 dark:data-[highlighted]:bg-white/5"
                  >
                    {label}
                  </DropdownMenu.Item>
                ))}
              </DropdownMenu.Content>
            </DropdownMenu.Portal>
          </DropdownMenu.Root>
        </header>
        {mentionsOnly && (
          <div className="flex items-center justify-between border-b border-slate-200 bg-brand/5 px-4 py-2 text-xs font-semibold dark:border-night-line">
            <span>@mentions ({shown.length})</span>
            <button type="button" onClick={toggleMentions} className="text-brand hover:underline">
              Voir tout
            </button>
          </div>
        )}
        <div className="relative min-h-0 flex-1">
          {floating && (
            <span className="pointer-events-none absolute top-3 left-1/2 z-10 -translate-x-1/2 rounded-full bg-slate-900/80 px-3 py-1 text-xs font-semibold text-white shadow dark:bg-white/90 dark:text-slate-900">
              {floating}
            </span>
          )}
          <div
            ref={scroller}
            onScroll={onScroll}
            className="h-full overflow-y-auto px-3 py-3"
            data-testid="wall-feed"
          >
            {feed.isLoading ? (
              <div className="space-y-3" aria-busy>
                {Array.from({ length: 5 }, (_, i) => (
                  <div
                    key={i}
                    className="h-24 animate-pulse rounded-2xl bg-slate-200/70 dark:bg-night-raised"
                  />
                ))}
              </div>
            ) : shown.length === 0 ? (
              mentionsOnly ? (
                <div className="flex h-full flex-col items-center justify-center gap-2 text-center">
                  <span className="text-3xl font-black text-brand">@</span>
                  <p className="text-sm font-semibold">Aucune mention</p>
                  <button
                    type="button"
                    onClick={toggleMentions}
                    className="text-xs text-brand hover:underline"
                  >
                    Voir tout le flux
                  </button>
                </div>
              ) : (
                <div className="flex h-full flex-col items-center justify-center gap-2 text-center">
                  <span className="text-3xl">🌱</span>
                  <p className="text-sm font-semibold">Le Zeziziza est vide</p>
                </div>
              )
            ) : (
              <div ref={content} className="space-y-3">
                {shown.map((item, index) => {
                  const separator = breakAt.get(index);
                  const unseen = getUnseenCount(item.data.id, item.data.commentCount) > 0;
                  const ctx = cardContext(item);
                  return (
                    <Fragment key={`${item.itemType}-${item.data.id}`}>
                      {separator && (
                        <div
                          data-day={separator.key}
                          data-day-label={separator.label}
                          className="flex items-center gap-3 pt-2 text-[11px] font-bold tracking-wide text-slate-400"
                        >
                          <span className="h-px flex-1 bg-slate-200 dark:bg-night-line" />
                          {separator.label}
                          <span className="h-px flex-1 bg-slate-200 dark:bg-night-line" />
                        </div>
                      )}
                      <div
                        data-unseen={unseen || undefined}
                        className={cn(
                          'rounded-2xl',
                          unseen && 'border-l-4 border-accent bg-accent/5 pl-1',
                        )}
                      >
                        {item.itemType === 'gift' ? (
                          <GiftCard gift={item.data} ctx={ctx} />
                        ) : (
                          <WallPostCard post={item.data} ctx={ctx} />
                        )}
                      </div>
                    </Fragment>
                  );
                })}
              </div>
            )}
          </div>
          {unseenNew > 0 && (
            <button
              type="button"
              onClick={() => {
                toBottom(true);
                setUnseenNew(0);
              }}
              className="absolute inset-x-6 bottom-3 z-10 rounded-full bg-brand py-2 text-xs font-bold text-white shadow-lg shadow-brand/30 animate-slide-up"
            >
              {newMessagesText(unseenNew)}
            </button>
          )}
        </div>
        <WallComposer
          placeholder="Ecrire sur le mur..."
          maxLength={MAX_POST_CONTENT_LENGTH}
          user={{ name: user?.displayName ?? '', photoURL: user?.photoURL }}
          onSubmit={(text) =>
            post(text).catch(() => {
              // A refused text post is dropped: the composer empties as after a success.
            })
          }
          onGif={(url, text) =>
            post(text || undefined, url).catch((e: unknown) => console.error('GIF post error:', e))
          }
        />
      </div>
      {thread && (
        <ThreadView
          key={`${thread.itemType}-${thread.data.id}`}
          item={thread}
          names={names}
          reactions={reactions}
          onBack={() => setThread(null)}
        />
      )}
    </div>
  );
}
