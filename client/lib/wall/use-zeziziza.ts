// The merged feed of completed gifts and wall posts, newest first. The window
// starts at 50 items and grows by 50 up to 150: on request, and by itself
// while the oldest item shown is younger than 90 days.
import { useEffect, useMemo, useState } from 'react';

import { useAuth } from '../auth/auth-provider';
import { toDateOrNull } from '../time-values';
import {
  type Gift,
  mergeGifts,
  subscribeToMyPrivateGifts,
  subscribeToZeziziza,
} from '../zidaz/gifts';
import type { ReactionCounts, Reactions } from './reactions';
import { subscribeToWallPosts, type WallPost } from './wall-posts';

export interface WallGift extends Gift {
  reactions?: Reactions;
  reactionCounts?: ReactionCounts;
  commentCount?: number;
}

export type WallItem = { itemType: 'gift'; data: WallGift } | { itemType: 'post'; data: WallPost };

export const FEED_WINDOW_START = 50;
export const FEED_WINDOW_STEP = 50;
export const FEED_WINDOW_MAX = 150;
const AUTO_GROWTH_HORIZON_MS = 7_776_000_000;

const timeOf = (value: unknown) => toDateOrNull(value)?.getTime() ?? 0;

export function visibleTo(post: WallPost, uid: string): boolean {
  return !post.visibleToUids || post.visibleToUids.length === 0 || post.visibleToUids.includes(uid);
}

/** Gifts and posts as one list, newest first (a missing time counts as 0). */
export function mergeFeed(gifts: readonly WallGift[], posts: readonly WallPost[]): WallItem[] {
  const items: WallItem[] = [
    ...gifts.map((data): WallItem => ({ itemType: 'gift', data })),
    ...posts.map((data): WallItem => ({ itemType: 'post', data })),
  ];
  return items.sort((a, b) => timeOf(b.data.createdAt) - timeOf(a.data.createdAt));
}

interface Lists {
  window: number;
  publicGifts: WallGift[] | null;
  privateGifts: WallGift[] | null;
  posts: WallPost[] | null;
  error: Error | null;
  at: number; // when the last list arrived
}

export function useZeziziza() {
  const { orgId, uid } = useAuth();
  const [window, setWindow] = useState(FEED_WINDOW_START);
  const [lists, setLists] = useState<Lists>({
    window,
    publicGifts: null,
    privateGifts: null,
    posts: null,
    error: null,
    at: 0,
  });

  useEffect(() => {
    if (!orgId || !uid) return;
    const put = (patch: Partial<Lists>) =>
      setLists((s) => ({
        ...(s.window === window
          ? s
          : { window, publicGifts: null, privateGifts: null, posts: null, error: null }),
        ...patch,
        at: Date.now(),
      }));
    const fail = (e: unknown) => {
      console.error('[useZeziziza] Subscription error:', e);
      put({ error: e instanceof Error ? e : new Error(String(e)) });
    };
    const stops = [
      subscribeToZeziziza(orgId, (g) => put({ publicGifts: g }), fail, window),
      subscribeToMyPrivateGifts(orgId, uid, (g) => put({ privateGifts: g }), fail, window),
      subscribeToWallPosts(orgId, (p) => put({ posts: p }), fail, window),
    ];
    return () => stops.forEach((stop) => stop());
  }, [orgId, uid, window]);

  const current = lists.window === window ? lists : null;
  const ready = !!current?.publicGifts && !!current.privateGifts && !!current.posts;

  const gifts = useMemo(
    () =>
      ready && current ? mergeGifts(current.publicGifts ?? [], current.privateGifts ?? []) : [],
    [ready, current],
  );
  const items = useMemo(
    () =>
      ready && current && uid
        ? mergeFeed(
            gifts,
            (current.posts ?? []).filter((p) => visibleTo(p, uid)),
          )
        : [],
    [ready, current, gifts, uid],
  );
  const hasMore =
    ready &&
    !!current &&
    ((current.publicGifts?.length ?? 0) >= window || (current.posts?.length ?? 0) >= window);

  // Grows by itself while the oldest item shown is younger than the horizon; set
  // during render, so the next window opens without a frame of the old one.
  if (ready && hasMore && window < FEED_WINDOW_MAX && current) {
    const times = [...(current.publicGifts ?? []), ...(current.posts ?? [])].map(
      (d) => toDateOrNull(d.createdAt)?.getTime() ?? current.at,
    );
    if (Math.min(...times) > current.at - AUTO_GROWTH_HORIZON_MS) {
      setWindow(Math.min(window + FEED_WINDOW_STEP, FEED_WINDOW_MAX));
    }
  }

  const loadMore = () => {
    if (hasMore) setWindow((w) => Math.min(w + FEED_WINDOW_STEP, FEED_WINDOW_MAX));
  };

  return {
    isLoading: !!orgId && !ready && !current?.error,
    gifts,
    items,
    error: current?.error ?? null,
    loadMore,
    hasMore,
  };
}
