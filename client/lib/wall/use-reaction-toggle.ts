import { useCallback, useRef, useState } from 'react';

import {
  addReaction,
  hasReacted,
  type Reactable,
  removeReaction,
  toggledLocally,
} from './reactions';

// After a write settles, the local copy waits this long for the server's
// snapshot before it gives way to it.
const SETTLE_MS = 500;

/**
 * Reaction toggles that show at once and settle on the server's state: a
 * toggle of an item and emoji already under way is ignored (two fast clicks
 * make one toggle), and the local copy is dropped shortly after the write
 * settles, successful or not.
 */
export function useReactionToggle(uid: string | null | undefined, tag = '[reactions]') {
  const inFlight = useRef(new Set<string>());
  const [local, setLocal] = useState<ReadonlyMap<string, boolean>>(new Map());

  const toggle = useCallback(
    (path: string, item: Reactable, emoji: string) => {
      if (!uid) return;
      const key = `${path}_${emoji}`;
      if (inFlight.current.has(key)) return;
      inFlight.current.add(key);
      const had = hasReacted(item, emoji, uid);
      setLocal((m) => new Map(m).set(key, !had));
      const write = had ? removeReaction(path, emoji, uid) : addReaction(path, emoji, uid);
      write
        .catch((error: unknown) =>
          console.error(`${tag} Failed to toggle ${emoji} on ${path}:`, error),
        )
        .finally(() =>
          setTimeout(() => {
            inFlight.current.delete(key);
            setLocal((m) => {
              const next = new Map(m);
              next.delete(key);
              return next;
            });
          }, SETTLE_MS),
        );
    },
    [uid, tag],
  );

  /** The item as it shows now: the server's copy with the toggles under way applied. */
  const view = useCallback(
    <T extends Reactable>(path: string, item: T): T => {
      if (!uid || local.size === 0) return item;
      let out = item;
      for (const [key, wanted] of local) {
        if (!key.startsWith(`${path}_`)) continue;
        const emoji = key.slice(path.length + 1);
        if (hasReacted(out, emoji, uid) !== wanted) out = toggledLocally(out, emoji, uid);
      }
      return out;
    },
    [local, uid],
  );

  return { toggle, view };
}
