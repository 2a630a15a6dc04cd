// How many comments of each wall item the user has seen, kept in one document
// per user. Marks are written together, 500 ms after the last one, merged into
// the map so other items' counts stay.
import {
  createContext,
  type ReactNode,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useRef,
  useState,
} from 'react';

import { db } from '@/lib/backend';
import { doc, onSnapshot, serverTimestamp, setDoc } from '@/lib/backend/db';

import { useAuth } from '../auth/auth-provider';

const WRITE_DELAY_MS = 500;

export const wallReadStatusPath = (orgId: string, uid: string) =>
  `orgs/${orgId}/users/${uid}/meta/wallReadStatus`;

export interface UnseenComments {
  getUnseenCount: (itemId: string, commentCount: number | undefined) => number;
  markAsSeen: (itemId: string, count: number) => void;
}

const UnseenContext = createContext<UnseenComments | null>(null);

export function UnseenCommentsProvider({ children }: { children: ReactNode }) {
  const value = useUnseenCommentsState();
  return <UnseenContext.Provider value={value}>{children}</UnseenContext.Provider>;
}

export function useUnseenComments(): UnseenComments {
  const value = useContext(UnseenContext);
  if (!value) {
    throw new Error('useUnseenComments must be used within an UnseenCommentsProvider');
  }
  return value;
}

function useUnseenCommentsState(): UnseenComments {
  const { orgId, uid } = useAuth();
  const [seen, setSeen] = useState<Record<string, number>>({});
  const pending = useRef(new Map<string, number>());
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    if (!orgId || !uid) return;
    return onSnapshot(
      doc(db, wallReadStatusPath(orgId, uid)),
      (snap) => {
        const map = (snap.data()?.seen ?? {}) as Record<string, number>;
        // Marks not yet written stay ahead of the stored copy.
        setSeen({ ...map, ...Object.fromEntries(pending.current) });
      },
      () => setSeen({}),
    );
  }, [orgId, uid]);

  const flush = useCallback(() => {
    timer.current = null;
    if (!orgId || !uid || pending.current.size === 0) return;
    const marks = Object.fromEntries(pending.current);
    pending.current.clear();
    setDoc(
      doc(db, wallReadStatusPath(orgId, uid)),
      { seen: marks, updatedAt: serverTimestamp() },
      { merge: true },
    ).catch(() => undefined);
  }, [orgId, uid]);

  useEffect(
    () => () => {
      if (timer.current) {
        clearTimeout(timer.current);
        flush();
      }
    },
    [flush],
  );

  const markAsSeen = useCallback(
    (itemId: string, count: number) => {
      const n = Math.max(0, Math.floor(count));
      setSeen((s) => (s[itemId] === n ? s : { ...s, [itemId]: n }));
      pending.current.set(itemId, n);
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(flush, WRITE_DELAY_MS);
    },
    [flush],
  );

  const getUnseenCount = useCallback(
    (itemId: string, commentCount: number | undefined) =>
      Math.max(0, (commentCount ?? 0) - (seen[itemId] ?? 0)),
    [seen],
  );

  return useMemo(() => ({ getUnseenCount, markAsSeen }), [getUnseenCount, markAsSeen]);
}
