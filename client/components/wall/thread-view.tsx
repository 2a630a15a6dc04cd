import { ArrowLeft, MoreHorizontal } from 'lucide-react';
import { DropdownMenu } from 'radix-ui';
import { useEffect, useRef, useState } from 'react';

import { Avatar } from '@/components/ui/avatar';
import { useAuth } from '@/lib/auth/auth-provider';
import { db } from '@/lib/backend';
import { backendAssetUrl } from '@/lib/backend/config';
import { doc, onSnapshot } from '@/lib/backend/db';
import { type Comment, MAX_COMMENT_LENGTH, parentPath } from '@/lib/wall/comments';
import { useComments } from '@/lib/wall/use-comments';
import type { useReactionToggle } from '@/lib/wall/use-reaction-toggle';
import type { WallItem } from '@/lib/wall/use-zeziziza';
import { useUnseenComments } from '@/lib/wall/unseen-comments';
import { commentAge } from '@/lib/wall/wall-format';

import { ReactionBar } from './reaction-bar';
import { RichText } from './rich-text';
import { type CardContext, GiftCard, WallPostCard } from './wall-cards';
import { WallComposer } from './wall-composer';

/** One item's comments, shown by the wall panel in place of its feed. */
export function ThreadView({
  item,
  names,
  reactions,
  onBack,
}: {
  item: WallItem;
  names: Readonly<Record<string, string>>;
  reactions: ReturnType<typeof useReactionToggle>;
  onBack: () => void;
}) {
  const { orgId, uid, user } = useAuth();
  const parentType = item.itemType === 'gift' ? 'gift' : 'post';
  const parentId = item.data.id;
  const [parent, setParent] = useState<WallItem>(item);
  const thread = useComments({ parentType, parentId });
  const { markAsSeen } = useUnseenComments();
  const openedWith = useRef(item.data.commentCount);
  const list = useRef<HTMLDivElement>(null);

  useEffect(() => {
    if (!orgId) return;
    return onSnapshot(
      doc(db, parentPath(orgId, parentType, parentId)),
      (snap) => {
        // A parent that disappears keeps its last known version on screen.
        if (!snap.exists()) return;
        const data = { ...snap.data(), id: snap.id };
        setParent((p) => ({ ...p, data: data as never }));
      },
      () => undefined,
    );
  }, [orgId, parentType, parentId]);

  const path = orgId ? parentPath(orgId, parentType, parentId) : '';
  const shownParent = { ...parent, data: reactions.view(path, parent.data) } as WallItem;
  const cardContext: CardContext = {
    uid: uid ?? '',
    orgId: orgId ?? '',
    names,
    compact: true,
    onReact: (emoji) => reactions.toggle(path, parent.data, emoji),
  };

  const loaded = thread.comments.length;
  useEffect(() => {
    if (thread.isLoading) return;
    markAsSeen(parentId, Math.max(openedWith.current ?? loaded, loaded));
  }, [thread.isLoading, loaded, parentId, markAsSeen]);

  useEffect(() => {
    list.current?.scrollTo({ top: list.current.scrollHeight });
  }, [thread.comments]);

  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="thread-view">
      <div className="flex h-14 items-center gap-2 border-b border-slate-200 px-3 dark:border-night-line">
        <button
          type="button"
          onClick={onBack}
          aria-label="Retour"
          className="flex size-9 items-center justify-center rounded-full hover:bg-slate-100 dark:hover:bg-white/5"
        >
          <ArrowLeft className="size-5" />
        </button>
        <p className="font-bold">Commentaires</p>
      </div>
      <div ref={list} className="min-h-0 flex-1 overflow-y-auto px-3 py-3">
        <p className="mb-2 text-[11px] font-bold tracking-wider text-slate-400 uppercase">
          Post original
        </p>
        {shownParent.itemType === 'gift' ? (
          <GiftCard gift={shownParent.data} ctx={cardContext} />
        ) : (
          <WallPostCard post={shownParent.data} ctx={cardContext} />
        )}
        <div className="my-4 flex items-center gap-3 text-xs font-semibold text-slate-400">
          <span className="h-px flex-1 bg-slate-200 dark:bg-night-line" />
          {loaded} {loaded > 1 ? 'commentaires' : 'commentaire'}
          <span className="h-px flex-1 bg-slate-200 dark:bg-night-line" />
        </div>
        {thread.isLoading ? (
          <p className="py-6 text-center text-sm text-slate-400">Chargement...</p>
        ) : loaded === 0 ? (
          <p className="py-6 text-center text-sm text-slate-400">
            Aucun commentaire pour le moment
          </p>
        ) : (
          <ul className="space-y-3">
            {thread.comments.map((c) => (
              <CommentRow
                key={c.id}
                comment={c}
                uid={uid ?? ''}
                names={names}
                onReact={(emoji) => thread.toggleReaction(c, emoji)}
                onEdit={(text) => thread.editComment(c.id, text)}
                onDelete={() =>
                  thread
                    .removeComment(c.id)
                    .catch((e: unknown) => console.error('Delete comment failed:', e))
                }
              />
            ))}
          </ul>
        )}
      </div>
      <WallComposer
        placeholder="Repondre..."
        maxLength={MAX_COMMENT_LENGTH}
        isSubmitting={thread.isSubmitting}
        user={{ name: user?.displayName ?? '', photoURL: user?.photoURL }}
        onSubmit={async (text) => {
          await thread.addComment(text);
          markAsSeen(parentId, loaded + 1);
        }}
        onGif={async (url) => {
          try {
            await thread.addComment('', url);
            markAsSeen(parentId, loaded + 1);
          } catch {
            // Logged by the thread; a failed GIF is simply not posted.
          }
        }}
      />
    </div>
  );
}

function CommentRow({
  comment,
  uid,
  names,
  onReact,
  onEdit,
  onDelete,
}: {
  comment: Comment;
  uid: string;
  names: Readonly<Record<string, string>>;
  onReact: (emoji: string) => void;
  onEdit: (text: string) => Promise<void>;
  onDelete: () => void;
}) {
  const [editing, setEditing] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const own = comment.authorUid === uid;
  const save = async () => {
    if (editing === null || !editing.trim()) return;
    setSaving(true);
    try {
      await onEdit(editing.trim());
      setEditing(null);
    } catch (e) {
      console.error('Edit comment failed:', e);
    } finally {
      setSaving(false);
    }
  };
  return (
    <li className="flex gap-2.5" data-testid="comment-row">
      <Avatar
        name={comment.authorName}
        photoURL={comment.authorPhotoURL}
        className="size-8 text-xs"
      />
      <div className="min-w-0 flex-1">
        <div className="rounded-2xl rounded-tl-md bg-slate-100 px-3 py-2 dark:bg-night">
          <div className="flex items-center gap-2">
            <p className="truncate text-xs font-bold">{comment.authorName}</p>
            <p className="text-[11px] text-slate-400">{commentAge(comment.createdAt)}</p>
            {own && editing === null && (
              <DropdownMenu.Root>
                <DropdownMenu.Trigger asChild>
                  <button
                    type="button"
                    aria-label="Options du commentaire"
                    className="ml-auto flex size-6 items-center justify-center rounded-full text-slate-400 hover:bg-white dark:hover:bg-white/5"
                  >
                    <MoreHorizontal className="size-3.5" />
                  </button>
                </DropdownMenu.Trigger>
                <DropdownMenu.Portal>
                  <DropdownMenu.Content
                    align="end"
                    className="z-50 min-w-32 rounded-xl border border-slate-200 bg-white p-1 text-sm shadow-xl dark:border-night-line dark:bg-night-raised"
                  >
                    <DropdownMenu.Item
                      onSelect={() => setEditing(comment.content)}
                      className="cursor-pointer rounded-lg px-3 py-1.5 outline-none data-[highlighted]:bg-slate-100 dark:data-[highlighted]:bg-white/5"
                    >
                      Modifier
                    </DropdownMenu.Item>
                    <DropdownMenu.Item
                      onSelect={onDelete}
                      className="cursor-pointer rounded-lg px-3 py-1.5 text-red-600 outline-none data-[highlighted]:bg-red-50 dark:data-[highlighted]:bg-red-500/10"
                    >
                      Supprimer
                    </DropdownMenu.Item>
                  </DropdownMenu.Content>
                </DropdownMenu.Portal>
              </DropdownMenu.Root>
            )}
          </div>
          {editing !== null ? (
            <div className="mt-1">
              <textarea
                value={editing}
                maxLength={MAX_COMMENT_LENGTH}
                rows={2}
                aria-label="Modifier le commentaire"
                onChange={(e) => setEditing(e.target.value.slice(0, MAX_COMMENT_LENGTH))}
                className="w-full resize-none rounded-lg bg-white p-1.5 text-sm outline-none dark:bg-night-raised"
              />
              <div className="flex gap-2">
                <button
                  type="button"
                  disabled={!editing.trim() || saving}
                  onClick={() => void save()}
                  className="rounded-md bg-brand px-2 py-1 text-xs font-bold text-white disabled:opacity-50"
                >
                  {saving ? '...' : 'OK'}
                </button>
                <button
                  type="button"
                  onClick={() => setEditing(null)}
                  className="rounded-md px-2 py-1 text-xs text-slate-500"
                >
                  Annuler
                </button>
              </div>
            </div>
          ) : (
            comment.content && <RichText text={comment.content} className="text-sm" />
          )}
          {comment.imageURL && (
            <img
              src={backendAssetUrl(comment.imageURL)}
              alt=""
              className="mt-1.5 max-h-48 rounded-lg"
            />
          )}
        </div>
        <div className="mt-1">
          <ReactionBar
            reactions={comment.reactions}
            reactionCounts={comment.reactionCounts}
            onToggle={onReact}
            uid={uid}
            names={names}
            compact
          />
        </div>
      </div>
    </li>
  );
}
