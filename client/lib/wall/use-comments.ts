import { useCallback, useEffect, useState } from 'react';

import { useAuth } from '../auth/auth-provider';
import {
  type Comment,
  type CommentParentType,
  createComment,
  deleteComment,
  hasUserReactedToComment,
  subscribeToComments,
  updateComment,
} from './comments';
import { useReactionToggle } from './use-reaction-toggle';

interface Options {
  parentType: CommentParentType;
  parentId: string;
  maxResults?: number;
  enabled?: boolean;
}

/** One thread, live, with the signed-in user's writes. */
export function useComments({ parentType, parentId, maxResults = 20, enabled = true }: Options) {
  const { orgId, uid, user } = useAuth();
  const key = enabled && orgId && uid ? `${orgId}/${parentType}/${parentId}/${maxResults}` : null;
  const [state, setState] = useState<{
    key: string | null;
    comments: Comment[];
    error: Error | null;
  }>({ key: null, comments: [], error: null });
  const [isSubmitting, setSubmitting] = useState(false);
  const reactions = useReactionToggle(uid, 'Error toggling comment reaction:');

  useEffect(() => {
    if (!key || !orgId) return;
    return subscribeToComments(
      orgId,
      parentType,
      parentId,
      (comments) => setState({ key, comments, error: null }),
      (e) => {
        console.error('Error subscribing to comments:', e);
        setState({ key, comments: [], error: e instanceof Error ? e : new Error(String(e)) });
      },
      maxResults,
    );
  }, [key, orgId, parentType, parentId, maxResults]);

  const fresh = state.key === key;
  const commentPathOf = useCallback(
    (id: string) =>
      `orgs/${orgId}/${parentType === 'gift' ? 'gifts' : 'wallPosts'}/${parentId}/comments/${id}`,
    [orgId, parentType, parentId],
  );
  const comments = fresh ? state.comments.map((c) => reactions.view(commentPathOf(c.id), c)) : [];

  const addComment = useCallback(
    async (content: string, imageURL?: string) => {
      if (!orgId || !uid) return;
      setSubmitting(true);
      try {
        await createComment(orgId, parentType, parentId, {
          authorUid: uid,
          authorName: user?.displayName || 'Utilisateur',
          authorPhotoURL: user?.photoURL ?? null,
          ...(content ? { content } : {}),
          ...(imageURL ? { imageURL } : {}),
        });
      } catch (e) {
        console.error('Error adding comment:', e);
        throw e;
      } finally {
        setSubmitting(false);
      }
    },
    [orgId, uid, user, parentType, parentId],
  );

  const editComment = useCallback(
    async (commentId: string, content: string) => {
      if (!orgId) return;
      try {
        await updateComment(orgId, parentType, parentId, commentId, content);
      } catch (e) {
        console.error('Error editing comment:', e);
        throw e;
      }
    },
    [orgId, parentType, parentId],
  );

  const removeComment = useCallback(
    async (commentId: string) => {
      if (!orgId) return;
      try {
        await deleteComment(orgId, parentType, parentId, commentId);
      } catch (e) {
        console.error('Error deleting comment:', e);
        throw e;
      }
    },
    [orgId, parentType, parentId],
  );

  const toggleReaction = useCallback(
    (comment: Comment, emoji: string) =>
      reactions.toggle(commentPathOf(comment.id), comment, emoji),
    [reactions, commentPathOf],
  );

  return {
    comments,
    isLoading: !!key && !fresh,
    error: fresh ? state.error : null,
    addComment,
    editComment,
    removeComment,
    toggleReaction,
    hasReacted: (comment: Comment, emoji: string) =>
      !!uid && hasUserReactedToComment(comment, emoji, uid),
    isSubmitting,
  };
}
