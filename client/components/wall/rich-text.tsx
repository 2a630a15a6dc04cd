import { Link as LinkIcon, Users } from 'lucide-react';
import { HoverCard } from 'radix-ui';
import { Fragment, type ReactNode } from 'react';
import { Link } from 'react-router';

import { cn } from '@/components/ui/cn';
import {
  isEmojiOnly,
  mediaPreview,
  splitEmoji,
  splitUrls,
  type Token,
  tokenize,
} from '@/lib/wall/rich-text-tokens';
import { serviceByName, serviceMemberCount } from '@/lib/wall/suggestions';
import { useWallDirectory } from '@/lib/wall/wall-directory';

const ONE_DECIMAL = new Intl.NumberFormat('fr-FR', {
  minimumFractionDigits: 1,
  maximumFractionDigits: 1,
});
const MENTION = 'rounded px-0.5 font-semibold text-brand hover:bg-brand/10 dark:text-violet-300';
const CARD =
  'z-50 w-64 rounded-2xl border border-slate-200 bg-white p-4 text-sm shadow-xl animate-fade-in dark:border-night-line dark:bg-night-raised';

/** Post, gift and comment text: links, media, game links, mentions and emoji. */
export function RichText({ text, className }: { text: string; className?: string }) {
  const preview = mediaPreview(text);
  const large = isEmojiOnly(text);
  return (
    <div className={cn('min-w-0 break-words', className)}>
      <p
        className={cn('whitespace-pre-line', large ? 'text-4xl leading-tight' : 'leading-relaxed')}
        data-emoji-only={large || undefined}
      >
        {splitUrls(text).map((piece, i) =>
          piece.kind === 'url' ? (
            <a
              key={i}
              href={piece.url}
              target="_blank"
              rel="noopener noreferrer"
              className="break-all text-brand underline decoration-brand/40 underline-offset-2 hover:decoration-brand dark:text-violet-300"
            >
              {piece.url}
            </a>
          ) : (
            <Fragment key={i}>
              {tokenize(piece.text).map((token, j) => (
                <TokenView key={j} token={token} large={large} />
              ))}
            </Fragment>
          ),
        )}
      </p>
      {preview.image && (
        <img
          src={preview.image}
          alt=""
          loading="lazy"
          className="mt-2 max-h-60 rounded-xl object-cover"
        />
      )}
      {preview.youtube && (
        <div className="mt-2 aspect-video max-h-[200px] overflow-hidden rounded-xl bg-black">
          <iframe
            title="YouTube"
            src={`https://www.youtube.com/embed/${preview.youtube}`}
            className="size-full"
            allow="accelerometer; encrypted-media; gyroscope; picture-in-picture"
            allowFullScreen
          />
        </div>
      )}
      {preview.linkCard && (
        <a
          href={preview.linkCard.url}
          target="_blank"
          rel="noopener noreferrer"
          className="mt-2 flex items-center gap-3 rounded-xl border border-slate-200 bg-slate-50 px-3 py-2 hover:bg-slate-100 dark:border-night-line dark:bg-night dark:hover:bg-white/5"
        >
          <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-brand/10 text-brand">
            <LinkIcon className="size-4" />
          </span>
          <span className="min-w-0">
            <span className="flex items-center gap-2">
              <span className="rounded bg-slate-200 px-1 text-[10px] font-bold text-slate-600 dark:bg-night-line dark:text-slate-300">
                URL
              </span>
              <span className="truncate text-sm font-semibold">{preview.linkCard.host}</span>
            </span>
            <span className="block truncate text-xs text-slate-500 dark:text-slate-400">
              {preview.linkCard.url}
            </span>
          </span>
        </a>
      )}
    </div>
  );
}

function EmojiText({ text, large }: { text: string; large: boolean }) {
  if (large) return <>{text}</>;
  return (
    <>
      {splitEmoji(text).map((p, i) =>
        p.kind === 'emoji' ? (
          <span key={i} className="font-emoji text-[1.2em] leading-none" data-emoji>
            {p.text}
          </span>
        ) : (
          <Fragment key={i}>{p.text}</Fragment>
        ),
      )}
    </>
  );
}

function TokenView({ token, large }: { token: Token; large: boolean }) {
  switch (token.kind) {
    case 'text':
      return <EmojiText text={token.text} large={large} />;
    case 'game':
      return (
        <Link to={`/game?id=${encodeURIComponent(token.id)}`} className={MENTION}>
          🎮 {token.label}
        </Link>
      );
    case 'service':
      return <ServiceMention name={token.name} />;
    case 'person':
      return <PersonMention name={token.name} />;
  }
}

function Hover({ trigger, children }: { trigger: ReactNode; children: ReactNode }) {
  return (
    <HoverCard.Root openDelay={300} closeDelay={200}>
      <HoverCard.Trigger asChild>{trigger}</HoverCard.Trigger>
      <HoverCard.Portal>
        <HoverCard.Content sideOffset={6} className={CARD}>
          {children}
        </HoverCard.Content>
      </HoverCard.Portal>
    </HoverCard.Root>
  );
}

function ServiceMention({ name }: { name: string }) {
  const { serviceTree, directory } = useWallDirectory();
  const node = serviceByName(serviceTree, name);
  const count = node ? serviceMemberCount(node, directory) : 0;
  return (
    <Hover trigger={<span className={cn(MENTION, 'cursor-default')}>@{name}</span>}>
      <div className="flex items-center gap-3">
        <span className="flex size-10 items-center justify-center rounded-xl bg-brand/10 text-brand">
          <Users className="size-5" />
        </span>
        <div>
          <p className="font-bold">{name}</p>
          <p className="text-xs text-slate-500 dark:text-slate-400">
            {count} {count > 1 ? 'membres' : 'membre'}
          </p>
        </div>
      </div>
    </Hover>
  );
}

function PersonMention({ name }: { name: string }) {
  const { users, ranking, serviceName } = useWallDirectory();
  const entry = Object.entries(users).find(([, u]) => u.displayName === name);
  const label = <span className={cn(MENTION, 'cursor-default')}>@{name}</span>;
  if (!entry) return label;
  const [uid, user] = entry;
  const fullName = [user.firstName, user.lastName].filter(Boolean).join(' ');
  const ranked = ranking.find((r) => r.uid === uid);
  return (
    <Hover trigger={label}>
      <div className="flex items-center gap-3">
        {user.photoURL ? (
          <img src={user.photoURL} alt="" className="size-12 rounded-full object-cover" />
        ) : (
          <span className="flex size-12 items-center justify-center rounded-full bg-gradient-to-br from-brand to-accent text-lg font-bold text-white">
            {user.displayName.charAt(0).toUpperCase()}
          </span>
        )}
        <div className="min-w-0">
          <p className="truncate font-bold">{user.displayName}</p>
          {fullName && fullName !== user.displayName && (
            <p className="truncate text-xs text-slate-500 dark:text-slate-400">{fullName}</p>
          )}
        </div>
      </div>
      {ranked && (
        <div className="mt-3 rounded-xl bg-amber-50 px-3 py-2 text-xs dark:bg-amber-500/10">
          {(ranked.serviceName ?? serviceName(ranked.primaryServiceId)) && (
            <p className="font-semibold">
              {ranked.serviceName ?? serviceName(ranked.primaryServiceId)}
            </p>
          )}
          <p className="text-amber-700 dark:text-amber-300">
            N°{ranked.rank} au Rive Vedad · {ONE_DECIMAL.format(ranked.activityScore ?? 0)} pts
          </p>
        </div>
      )}
    </Hover>
  );
}
