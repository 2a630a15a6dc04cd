// Emoji reactions, the same on gifts, wall posts and comments: the caller's uid
// joins or leaves `reactions.{emoji}` and `reactionCounts.{emoji}` moves by one,
// in one update, so concurrent reactions of different people are all counted.
import { db } from '@/lib/backend';
import { arrayRemove, arrayUnion, doc, FieldPath, increment, updateDoc } from '@/lib/backend/db';

export type Reactions = Record<string, string[] | undefined>;
export type ReactionCounts = Record<string, number | undefined>;

export interface Reactable {
  reactions?: Reactions;
  reactionCounts?: ReactionCounts;
}

export function hasReacted(item: Reactable | null | undefined, emoji: string, uid: string) {
  return !!uid && (item?.reactions?.[emoji] ?? []).includes(uid);
}

export function addReaction(path: string, emoji: string, uid: string): Promise<void> {
  return updateDoc(
    doc(db, path),
    new FieldPath('reactions', emoji),
    arrayUnion(uid),
    new FieldPath('reactionCounts', emoji),
    increment(1),
  );
}

export function removeReaction(path: string, emoji: string, uid: string): Promise<void> {
  return updateDoc(
    doc(db, path),
    new FieldPath('reactions', emoji),
    arrayRemove(uid),
    new FieldPath('reactionCounts', emoji),
    increment(-1),
  );
}

/**
 * What the item shows right after a toggle, before the server answers: the
 * uid joins or leaves the emoji's list and the count follows.
 */
export function toggledLocally<T extends Reactable>(item: T, emoji: string, uid: string): T {
  const had = hasReacted(item, emoji, uid);
  const uids = item.reactions?.[emoji] ?? [];
  const count = item.reactionCounts?.[emoji] ?? 0;
  return {
    ...item,
    reactions: { ...item.reactions, [emoji]: had ? uids.filter((u) => u !== uid) : [...uids, uid] },
    reactionCounts: { ...item.reactionCounts, [emoji]: Math.max(0, count + (had ? -1 : 1)) },
  };
}
