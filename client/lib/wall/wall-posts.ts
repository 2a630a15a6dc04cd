// Wall posts: the short messages members write and the system posts the
// backend writes. Who may edit, delete or move a counter is the server's
// decision; the checks here only spare a refused write.
import { db } from '@/lib/backend';
import {
  collection,
  deleteDoc,
  doc,
  limit as limitTo,
  onSnapshot,
  orderBy,
  query,
  serverTimestamp,
  setDoc,
  updateDoc,
} from '@/lib/backend/db';

import { stripUndefined } from '../time-values';
import { addReaction, type ReactionCounts, type Reactions, removeReaction } from './reactions';

export const MAX_POST_CONTENT_LENGTH = 140;
const LIST_CAP = 50;

export type WallPostType =
  | 'user_post'
  | 'blindtest_win'
  | 'quiz_win'
  | 'challenge_win'
  | 'event_summary'
  | 'pronostic_cycle_winner'
  | 'pronostic_final_winner'
  | 'season_end';

export interface WallPost {
  id: string;
  orgId: string;
  type: WallPostType | string;
  authorUid: string;
  authorName: string;
  authorPhotoURL?: string | null;
  content: string;
  imageURL?: string | null;
  imagePath?: string | null;
  imageWidth?: number;
  imageHeight?: number;
  reactions?: Reactions;
  reactionCounts?: ReactionCounts;
  commentCount?: number;
  visibleToUids?: string[];
  createdAt?: unknown;
  updatedAt?: unknown;
  // System posts
  gameName?: string;
  amountWon?: number;
  opponentName?: string;
  winnerScore?: number;
  loserScore?: number;
  eventName?: string;
  participantCount?: number;
  averageRating?: number;
  leagueName?: string;
  rank?: number;
  cycleMode?: string;
  imageKind?: string;
  topWinner?: { name: string; score: number };
  topTeam?: { name: string; score: number };
  podiumImageUrl?: string;
}

export interface NewPostInput {
  content?: string;
  authorUid: string;
  authorName: string;
  authorPhotoURL?: string | null;
  imageURL?: string;
  imagePath?: string;
  imageWidth?: number;
  imageHeight?: number;
}

export const wallPostsPath = (orgId: string) => `orgs/${orgId}/wallPosts`;
export const wallPostPath = (orgId: string, postId: string) => `${wallPostsPath(orgId)}/${postId}`;

export function subscribeToWallPosts(
  orgId: string,
  onData: (posts: WallPost[]) => void,
  onError: (error: unknown) => void,
  max = 20,
): () => void {
  const q = query(
    collection(db, wallPostsPath(orgId)),
    orderBy('createdAt', 'desc'),
    limitTo(Math.min(max, LIST_CAP)),
  );
  return onSnapshot(
    q,
    (snap) => onData(snap.docs.map((d) => ({ ...(d.data() as unknown as WallPost), id: d.id }))),
    onError,
  );
}

const TOO_LONG = 'Le contenu ne peut pas depasser 140 caracteres';

export async function createUserPost(orgId: string, input: NewPostInput): Promise<string> {
  const raw = input.content ?? '';
  if (!raw.trim() && !input.imageURL) {
    throw new Error('Le post doit contenir du texte ou une image');
  }
  if (raw.length > MAX_POST_CONTENT_LENGTH) throw new Error(TOO_LONG);
  const ref = doc(collection(db, wallPostsPath(orgId)));
  // Written whole: the empty reaction maps must stay, only unset sizes are left out.
  await setDoc(ref, {
    id: ref.id,
    orgId,
    type: 'user_post',
    authorUid: input.authorUid,
    authorName: input.authorName,
    authorPhotoURL: input.authorPhotoURL ?? null,
    content: raw.trim(),
    imageURL: input.imageURL ?? null,
    imagePath: input.imagePath ?? null,
    ...stripUndefined({ imageWidth: input.imageWidth, imageHeight: input.imageHeight }),
    reactions: {},
    reactionCounts: {},
    createdAt: serverTimestamp(),
    updatedAt: serverTimestamp(),
  });
  return ref.id;
}

export async function updateUserPost(orgId: string, postId: string, content: string) {
  if (!content.trim()) throw new Error('Le contenu du post ne peut pas etre vide');
  if (content.length > MAX_POST_CONTENT_LENGTH) throw new Error(TOO_LONG);
  await updateDoc(doc(db, wallPostPath(orgId, postId)), {
    content: content.trim(),
    updatedAt: serverTimestamp(),
  });
}

export function deleteUserPost(orgId: string, postId: string): Promise<void> {
  return deleteDoc(doc(db, wallPostPath(orgId, postId)));
}

export function addWallPostReaction(orgId: string, postId: string, emoji: string, uid: string) {
  return addReaction(wallPostPath(orgId, postId), emoji, uid);
}

export function removeWallPostReaction(orgId: string, postId: string, emoji: string, uid: string) {
  return removeReaction(wallPostPath(orgId, postId), emoji, uid);
}
