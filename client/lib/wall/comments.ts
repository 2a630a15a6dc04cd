// Comment threads of gifts and wall posts. A comment is written first, then the
// parent's `commentCount` moves by one; the server accepts that move only once
// the comment exists (or is gone, for a removal).
import { db } from '@/lib/backend';
import {
  collection,
  deleteDoc,
  doc,
  increment,
  limit as limitTo,
  onSnapshot,
  orderBy,
  query,
  serverTimestamp,
  setDoc,
  updateDoc,
} from '@/lib/backend/db';

import { stripUndefined } from '../time-values';
import {
  addReaction,
  hasReacted,
  type ReactionCounts,
  type Reactions,
  removeReaction,
} from './reactions';

export type CommentParentType = 'gift' | 'post';

export interface Comment {
  id: string;
  orgId: string;
  parentType: CommentParentType;
  parentId: string;
  authorUid: string;
  authorName: string;
  authorPhotoURL?: string | null;
  content: string;
  imageURL?: string;
  reactions?: Reactions;
  reactionCounts?: ReactionCounts;
  createdAt?: unknown;
  updatedAt?: unknown;
}

export interface NewCommentInput {
  content?: string;
  authorUid: string;
  authorName: string;
  authorPhotoURL?: string | null;
  imageURL?: string;
}

export const MAX_COMMENT_LENGTH = 140;
const LIST_CAP = 50;

/** The parent document: any type other than "gift" is a wall post. */
export function parentPath(orgId: string, parentType: string, parentId: string): string {
  return `orgs/${orgId}/${parentType === 'gift' ? 'gifts' : 'wallPosts'}/${parentId}`;
}
const commentsPath = (orgId: string, parentType: string, parentId: string) =>
  `${parentPath(orgId, parentType, parentId)}/comments`;
const commentPath = (orgId: string, parentType: string, parentId: string, id: string) =>
  `${commentsPath(orgId, parentType, parentId)}/${id}`;

export function subscribeToComments(
  orgId: string,
  parentType: CommentParentType,
  parentId: string,
  onData: (comments: Comment[]) => void,
  onError: (error: unknown) => void,
  max = 20,
): () => void {
  const q = query(
    collection(db, commentsPath(orgId, parentType, parentId)),
    orderBy('createdAt', 'asc'),
    limitTo(Math.min(max, LIST_CAP)),
  );
  return onSnapshot(
    q,
    (snap) => onData(snap.docs.map((d) => ({ ...(d.data() as unknown as Comment), id: d.id }))),
    onError,
  );
}

const TOO_LONG = 'Le commentaire ne peut pas depasser 140 caracteres';

export async function createComment(
  orgId: string,
  parentType: CommentParentType,
  parentId: string,
  input: NewCommentInput,
): Promise<string> {
  const raw = input.content ?? '';
  if (!raw.trim() && !input.imageURL) {
    throw new Error('Le commentaire doit contenir du texte ou une image');
  }
  if (raw.length > MAX_COMMENT_LENGTH) throw new Error(TOO_LONG);
  const ref = doc(collection(db, commentsPath(orgId, parentType, parentId)));
  await setDoc(
    ref,
    stripUndefined({
      id: ref.id,
      orgId,
      parentType: parentType === 'gift' ? 'gift' : 'post',
      parentId,
      authorUid: input.authorUid,
      authorName: input.authorName,
      authorPhotoURL: input.authorPhotoURL ?? null,
      content: raw.trim(),
      imageURL: input.imageURL,
      createdAt: serverTimestamp(),
    }),
  );
  await updateDoc(doc(db, parentPath(orgId, parentType, parentId)), {
    commentCount: increment(1),
  });
  return ref.id;
}

export async function updateComment(
  orgId: string,
  parentType: CommentParentType,
  parentId: string,
  commentId: string,
  content: string,
): Promise<void> {
  if (!content.trim()) throw new Error('Le commentaire ne peut pas etre vide');
  if (content.length > MAX_COMMENT_LENGTH) throw new Error(TOO_LONG);
  await updateDoc(doc(db, commentPath(orgId, parentType, parentId, commentId)), {
    content: content.trim(),
    updatedAt: serverTimestamp(),
  });
}

export async function deleteComment(
  orgId: string,
  parentType: CommentParentType,
  parentId: string,
  commentId: string,
): Promise<void> {
  await deleteDoc(doc(db, commentPath(orgId, parentType, parentId, commentId)));
  await updateDoc(doc(db, parentPath(orgId, parentType, parentId)), {
    commentCount: increment(-1),
  });
}

export function addCommentReaction(
  orgId: string,
  parentType: CommentParentType,
  parentId: string,
  commentId: string,
  emoji: string,
  uid: string,
) {
  return addReaction(commentPath(orgId, parentType, parentId, commentId), emoji, uid);
}

export function removeCommentReaction(
  orgId: string,
  parentType: CommentParentType,
  parentId: string,
  commentId: string,
  emoji: string,
  uid: string,
) {
  return removeReaction(commentPath(orgId, parentType, parentId, commentId), emoji, uid);
}

export function hasUserReactedToComment(comment: Comment, emoji: string, uid: string): boolean {
  return hasReacted(comment, emoji, uid);
}
