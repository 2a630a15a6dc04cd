import { MessageCircle, MoreHorizontal, Trophy, X } from 'lucide-react';
import { DropdownMenu } from 'radix-ui';
import { type ReactNode, useState } from 'react';

import { Avatar } from '@/components/ui/avatar';
import { cn } from '@/components/ui/cn';
import { backendAssetUrl } from '@/lib/backend/config';
import { formatZidaz } from '@/lib/format';
import { useComments } from '@/lib/wall/use-comments';
import type { WallGift } from '@/lib/wall/use-zeziziza';
import { useUnseenComments } from '@/lib/wall/unseen-comments';
import { cardAge } from '@/lib/wall/wall-format';
import {
  deleteUserPost,
  MAX_POST_CONTENT_LENGTH,
  updateUserPost,
  type WallPost,
} from '@/lib/wall/wall-posts';

import { ReactionBar } from './reaction-bar';
import { RichText } from './rich-text';

export interface CardContext {
  uid: string;
  orgId: string;
  names: Readonly<Record<string, string>>;
  onReact: (emoji: string) => void;
  /** Opens the item's thread where one can open (the wall panel). */
  onOpenThread?: () => void;
  compact?: boolean;
}

const FRAME =
  'rounded-2xl border border-slate-200/80 bg-white p-4 shadow-sm dark:border-night-line dark:bg-night-raised';

function Header({
  name,
  photoURL,
  title,
  time,
  trailing,
}: {
  name: string;
  photoURL?: string | null;
  title: ReactNode;
  time: unknown;
  trailing?: ReactNode;
}) {
  return (
    <div className="flex items-center gap-3">
      <Avatar name={name} photoURL={photoURL} className="size-9 text-xs" />
      <div className="min-w-0 flex-1 leading-tight">
        <p className="truncate text-sm font-bold">{title}</p>
        <p className="text-xs text-slate-400">{cardAge(time)}</p>
      </div>
      {trailing}
    </div>
  );
}

export function GiftCard({ gift, ctx }: { gift: WallGift; ctx: CardContext }) {
  return (
    <article className={FRAME} data-testid="gift-card">
      <Header
        name={gift.senderName ?? ''}
        photoURL={gift.senderPhotoURL}
        title={
          <>
            {gift.senderName} <span className="text-slate-400">→</span> {gift.receiverName}
          </>
        }
        time={gift.createdAt}
        trailing={
          <span className="shrink-0 rounded-full bg-gradient-to-r from-amber-400 to-orange-500 px-2.5 py-1 text-xs font-extrabold text-white shadow-sm">
            +{formatZidaz(gift.amount)}
          </span>
        }
      />
      {gift.message && <RichText text={gift.message} className="mt-3 text-sm" />}
      {gift.thanked && gift.thankMessage && (
        <p className="mt-3 rounded-xl bg-pink-50 px-3 py-2 text-xs text-pink-700 dark:bg-pink-500/10 dark:text-pink-200">
          {gift.receiverName} : “{gift.thankMessage}”
        </p>
      )}
      <CardFooter
        item={gift}
        itemId={gift.id}
        parentType="gift"
        involved={gift.senderUid === ctx.uid || gift.receiverUid === ctx.uid}
        ctx={ctx}
      />
    </article>
  );
}

export function WallPostCard({ post, ctx }: { post: WallPost; ctx: CardContext }) {
  if (post.type === 'pronostic_cycle_winner' || post.type === 'pronostic_final_winner') {
    return <PronosticCard post={post} ctx={ctx} />;
  }
  if (post.type === 'season_end') return <SeasonEndCard post={post} ctx={ctx} />;
  return <MessageCard post={post} ctx={ctx} />;
}

function MessageCard({ post, ctx }: { post: WallPost; ctx: CardContext }) {
  const own = post.type === 'user_post' && post.authorUid === ctx.uid;
  const [editing, setEditing] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const stored = post.imageURL || post.podiumImageUrl;
  const image = stored ? backendAssetUrl(stored) : undefined;

  const save = async () => {
    if (editing === null || !editing.trim()) return;
    setSaving(true);
    try {
      await updateUserPost(ctx.orgId, post.id, editing);
      setEditing(null);
    } catch (e) {
      console.error('Edit failed:', e);
    } finally {
      setSaving(false);
    }
  };

  return (
    <article className={FRAME} data-testid="wall-post-card">
      <Header
        name={post.authorName}
        photoURL={post.authorPhotoURL}
        title={post.authorName}
        time={post.createdAt}
        trailing={
          own && editing === null ? (
            <OwnPostMenu
              onEdit={() => setEditing(post.content)}
              onDelete={() =>
                deleteUserPost(ctx.orgId, post.id).catch((e: unknown) =>
                  console.error('Delete failed:', e),
                )
              }
            />
          ) : null
        }
      />
      {editing !== null ? (
        <div className="mt-3">
          <textarea
            value={editing}
            maxLength={MAX_POST_CONTENT_LENGTH}
            onChange={(e) => setEditing(e.target.value.slice(0, MAX_POST_CONTENT_LENGTH))}
            rows={3}
            aria-label="Modifier le post"
            className="w-full resize-none rounded-xl border border-slate-200 bg-slate-50 p-2 text-sm outline-none focus:ring-2 focus:ring-brand/40 dark:border-night-line dark:bg-night"
          />
          <div className="mt-2 flex items-center gap-2">
            <button
              type="button"
              disabled={!editing.trim() || saving}
              onClick={() => void save()}
              className="rounded-lg bg-brand px-3 py-1.5 text-xs font-bold text-white disabled:opacity-50"
            >
              {saving ? '...' : 'Enregistrer'}
            </button>
            <button
              type="button"
              onClick={() => setEditing(null)}
              className="rounded-lg px-3 py-1.5 text-xs font-semibold text-slate-500 hover:bg-slate-100 dark:hover:bg-white/5"
            >
              Annuler
            </button>
            <span className="ml-auto text-xs text-slate-400 tabular-nums">
              {editing.length}/{MAX_POST_CONTENT_LENGTH}
            </span>
          </div>
        </div>
      ) : (
        post.content && <RichText text={post.content} className="mt-3 text-sm" />
      )}
      <SystemDetails post={post} />
      {image && <ZoomableImage src={image} />}
      <CardFooter
        item={post}
        itemId={post.id}
        parentType="post"
        involved={post.authorUid === ctx.uid}
        ctx={ctx}
      />
    </article>
  );
}

function Amount({ value }: { value?: number }) {
  if (!value || value <= 0) return null;
  return (
    <span className="font-extrabold text-amber-600 dark:text-amber-300">+{formatZidaz(value)}</span>
  );
}

function SystemDetails({ post }: { post: WallPost }) {
  if (post.type === 'blindtest_win' || post.type === 'quiz_win') {
    return (
      <p className="mt-2 flex items-center gap-2 text-sm">
        <span>🎵 {post.gameName}</span>
        <Amount value={post.amountWon} />
      </p>
    );
  }
  if (post.type === 'challenge_win') {
    return (
      <p className="mt-2 flex items-center gap-2 text-sm">
        <span>
          ⚔️ VS {post.opponentName}
          {post.winnerScore !== undefined && ` (${post.winnerScore}-${post.loserScore ?? 0})`}
        </span>
        <Amount value={post.amountWon} />
      </p>
    );
  }
  if (post.type === 'event_summary') {
    return (
      <div className="mt-3 rounded-xl bg-violet-50 px-3 py-2 text-sm dark:bg-violet-500/10">
        <p className="font-bold">🎉 {post.eventName}</p>
        <p className="mt-1 flex flex-wrap gap-x-3 text-xs text-slate-600 dark:text-slate-300">
          <span>👥 {post.participantCount ?? 0} participants</span>
          {(post.averageRating ?? 0) > 0 && <span>⭐ {post.averageRating}/5</span>}
          <Amount value={post.amountWon} />
        </p>
      </div>
    );
  }
  return null;
}

function SeasonEndCard({ post, ctx }: { post: WallPost; ctx: CardContext }) {
  return (
    <article
      className={cn(
        FRAME,
        'bg-gradient-to-b from-amber-50 to-white text-center dark:from-amber-500/10 dark:to-night-raised',
      )}
      data-testid="wall-post-card"
    >
      <p className="text-4xl">🏆</p>
      <p className="mt-1 text-lg font-extrabold">Fin de saison !</p>
      <p className="text-sm font-semibold text-slate-600 dark:text-slate-300">{post.gameName}</p>
      <p className="text-xs text-slate-400">{cardAge(post.createdAt)}</p>
      <div className="mt-3 space-y-1 text-sm">
        {post.topWinner && (
          <p>
            🥇 {post.topWinner.name} — {post.topWinner.score} pts
          </p>
        )}
        {post.topTeam && (
          <p>
            🏅 {post.topTeam.name} — {post.topTeam.score} pts
          </p>
        )}
      </div>
      <p className="mt-3 text-xs font-semibold text-brand dark:text-violet-300">
        Nouvelle saison en cours, à vous de jouer !
      </p>
      <CardFooter item={post} itemId={post.id} parentType="post" involved={false} ctx={ctx} />
    </article>
  );
}

const MEDALS: Record<number, string> = { 1: '🥇', 2: '🥈', 3: '🥉' };

function PronosticCard({ post, ctx }: { post: WallPost; ctx: CardContext }) {
  const final = post.type === 'pronostic_final_winner';
  const line = final
    ? `Rang ${post.rank ?? '—'} final`
    : post.cycleMode === 'monthly'
      ? 'Gagnant du mois'
      : 'Gagnant de la semaine';
  return (
    <article className={cn(FRAME, 'overflow-hidden p-0')} data-testid="wall-post-card">
      <div className="bg-gradient-to-r from-emerald-500 to-teal-500 px-4 py-2 text-white">
        <p className="text-xs font-bold tracking-wide uppercase">
          {final ? 'Compétition terminée' : 'Pronostics sportifs'}
        </p>
        <p className="flex justify-between text-sm font-semibold">
          <span className="truncate">{post.leagueName}</span>
          <span className="shrink-0 text-white/80">{cardAge(post.createdAt)}</span>
        </p>
      </div>
      {post.imageKind === 'cover' && post.imageURL && (
        <img src={backendAssetUrl(post.imageURL)} alt="" className="h-28 w-full object-cover" />
      )}
      <div className="flex items-center gap-3 p-4">
        <span className="flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-xl bg-slate-100 dark:bg-night">
          {post.authorPhotoURL ? (
            <img src={post.authorPhotoURL} alt="" className="size-full object-cover" />
          ) : (
            <Trophy className="size-6 text-amber-500" />
          )}
        </span>
        <div className="min-w-0 flex-1">
          <p className="truncate font-bold">
            {MEDALS[post.rank ?? 0] ?? '🏆'} {post.authorName}
          </p>
          <p className="text-xs text-slate-500">{line}</p>
        </div>
        <Amount value={post.amountWon} />
      </div>
      <div className="px-4 pb-4">
        <CardFooter item={post} itemId={post.id} parentType="post" involved={false} ctx={ctx} />
      </div>
    </article>
  );
}

function OwnPostMenu({ onEdit, onDelete }: { onEdit: () => void; onDelete: () => void }) {
  return (
    <DropdownMenu.Root>
      <DropdownMenu.Trigger asChild>
        <button
          type="button"
          aria-label="Options du post"
          className="flex size-8 items-center justify-center rounded-full text-slate-400 hover:bg-slate-100 dark:hover:bg-white/5"
        >
          <MoreHorizontal className="size-4" />
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content
          align="end"
          className="z-50 min-w-36 rounded-xl border border-slate-200 bg-white p-1 text-sm shadow-xl dark:border-night-line dark:bg-night-raised"
        >
          <DropdownMenu.Item
            onSelect={onEdit}
            className="cursor-pointer rounded-lg px-3 py-2 outline-none data-[highlighted]:bg-slate-100 dark:data-[highlighted]:bg-white/5"
          >
            Modifier
          </DropdownMenu.Item>
          <DropdownMenu.Item
            onSelect={onDelete}
            className="cursor-pointer rounded-lg px-3 py-2 text-red-600 outline-none data-[highlighted]:bg-red-50 dark:data-[highlighted]:bg-red-500/10"
          >
            Supprimer
          </DropdownMenu.Item>
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}

function ZoomableImage({ src }: { src: string }) {
  const [open, setOpen] = useState(false);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)} className="mt-3 block">
        <img src={src} alt="" loading="lazy" className="max-h-64 rounded-xl object-cover" />
      </button>
      {open && (
        <div
          role="dialog"
          aria-label="Image"
          onClick={() => setOpen(false)}
          className="fixed inset-0 z-[80] flex items-center justify-center bg-black/80 p-8 animate-fade-in"
        >
          <img
            src={src}
            alt=""
            onClick={(e) => e.stopPropagation()}
            className="max-h-full max-w-full rounded-xl"
          />
          <button
            type="button"
            aria-label="Fermer"
            onClick={() => setOpen(false)}
            className="absolute top-4 right-4 flex size-10 items-center justify-center rounded-full bg-white/10 text-white hover:bg-white/20"
          >
            <X className="size-5" />
          </button>
        </div>
      )}
    </>
  );
}

function CardFooter({
  item,
  itemId,
  parentType,
  involved,
  ctx,
}: {
  item: WallGift | WallPost;
  itemId: string;
  parentType: 'gift' | 'post';
  involved: boolean;
  ctx: CardContext;
}) {
  return (
    <div className="mt-3 flex flex-col gap-2">
      <ReactionBar
        reactions={item.reactions}
        reactionCounts={item.reactionCounts}
        onToggle={ctx.onReact}
        uid={ctx.uid}
        names={ctx.names}
        compact={ctx.compact}
      />
      <CommentSummary
        itemId={itemId}
        parentType={parentType}
        commentCount={item.commentCount ?? 0}
        involved={involved}
        ctx={ctx}
      />
    </div>
  );
}

function CommentSummary({
  itemId,
  parentType,
  commentCount,
  involved,
  ctx,
}: {
  itemId: string;
  parentType: 'gift' | 'post';
  commentCount: number;
  involved: boolean;
  ctx: CardContext;
}) {
  const { comments } = useComments({
    parentType,
    parentId: itemId,
    maxResults: 3,
    enabled: commentCount > 0,
  });
  const { getUnseenCount, markAsSeen } = useUnseenComments();
  const open = () => {
    markAsSeen(itemId, commentCount);
    ctx.onOpenThread?.();
  };
  if (commentCount <= 0) {
    return (
      <button
        type="button"
        onClick={open}
        className="inline-flex w-fit items-center gap-1.5 rounded-full border border-slate-200 px-3 py-1 text-xs font-semibold text-slate-500 transition hover:border-brand/40 hover:text-brand dark:border-night-line"
      >
        <MessageCircle className="size-3.5" /> Commenter
      </button>
    );
  }
  const commenters: { uid: string; name: string; photoURL?: string | null }[] = [];
  for (const c of comments) {
    if (!commenters.some((p) => p.uid === c.authorUid)) {
      commenters.push({ uid: c.authorUid, name: c.authorName, photoURL: c.authorPhotoURL });
    }
  }
  const mine = involved || comments.some((c) => c.authorUid === ctx.uid);
  const unseen = getUnseenCount(itemId, commentCount);
  return (
    <button
      type="button"
      onClick={open}
      data-testid="comment-summary"
      className="flex w-fit items-center gap-2 rounded-full py-0.5 pr-2 text-xs font-semibold text-slate-500 transition hover:text-brand"
    >
      <span className="flex -space-x-1.5">
        {commenters.map((p) => (
          <Avatar
            key={p.uid}
            name={p.name}
            photoURL={p.photoURL}
            className="size-6 text-[9px] ring-2 ring-white dark:ring-night-raised"
          />
        ))}
      </span>
      {commentCount} {commentCount > 1 ? 'commentaires' : 'commentaire'}
      {mine && unseen > 0 && (
        <span
          data-testid="unseen-badge"
          className="animate-pulse rounded-full bg-accent px-2 py-0.5 text-[10px] font-bold text-white"
        >
          +{unseen} {unseen > 1 ? 'nouveaux' : 'nouveau'}
        </span>
      )}
    </button>
  );
}
