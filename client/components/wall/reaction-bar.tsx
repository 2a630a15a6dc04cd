import { SmilePlus } from 'lucide-react';
import { Popover, Tooltip } from 'radix-ui';
import { useState } from 'react';

import { cn } from '@/components/ui/cn';
import type { ReactionCounts, Reactions } from '@/lib/wall/reactions';
import { reactionTooltip } from '@/lib/wall/wall-format';

import { EmojiPicker } from './emoji-picker';

/** One chip per emoji with reactions, and a button to react with any emoji. */
export function ReactionBar({
  reactions,
  reactionCounts,
  onToggle,
  uid,
  names,
  compact = false,
}: {
  reactions?: Reactions;
  reactionCounts?: ReactionCounts;
  onToggle: (emoji: string) => void;
  uid: string | null | undefined;
  names: Readonly<Record<string, string>>;
  compact?: boolean;
}) {
  const [picking, setPicking] = useState(false);
  const chips = Object.entries(reactionCounts ?? {}).filter(([, n]) => (n ?? 0) > 0);
  return (
    <div className="relative flex flex-wrap items-center gap-1.5" data-testid="reaction-bar">
      {chips.map(([emoji, count]) => {
        const uids = reactions?.[emoji] ?? [];
        const mine = !!uid && uids.includes(uid);
        return (
          <Tooltip.Root key={emoji} delayDuration={200}>
            <Tooltip.Trigger asChild>
              <button
                type="button"
                aria-pressed={mine}
                onClick={() => onToggle(emoji)}
                className={cn(
                  'inline-flex items-center gap-1 rounded-full border px-2 text-xs font-semibold tabular-nums transition',
                  compact ? 'h-6' : 'h-7',
                  mine
                    ? 'border-brand/50 bg-brand/10 text-brand dark:text-violet-200'
                    : 'border-slate-200 bg-white text-slate-600 hover:border-brand/40 dark:border-night-line dark:bg-night dark:text-slate-300',
                )}
              >
                <span className="font-emoji text-sm leading-none">{emoji}</span>
                {count}
              </button>
            </Tooltip.Trigger>
            <Tooltip.Portal>
              <Tooltip.Content
                sideOffset={6}
                className="z-[60] flex max-w-56 flex-col items-center gap-1 rounded-xl bg-slate-900 px-3 py-2 text-center text-xs font-semibold text-white shadow-lg dark:bg-white dark:text-slate-900"
              >
                <span className="font-emoji text-2xl">{emoji}</span>
                {reactionTooltip(uids, count ?? 0, names)}
              </Tooltip.Content>
            </Tooltip.Portal>
          </Tooltip.Root>
        );
      })}
      <Popover.Root open={picking} onOpenChange={setPicking}>
        <Popover.Trigger asChild>
          <button
            type="button"
            title="Réagir"
            aria-label="Réagir"
            className={cn(
              'inline-flex items-center justify-center rounded-full text-slate-400 transition hover:bg-slate-100 hover:text-brand dark:hover:bg-white/5',
              compact ? 'size-6' : 'size-7',
            )}
          >
            <SmilePlus className="size-4" />
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content sideOffset={6} collisionPadding={8} className="z-[70]">
            {picking && <EmojiPicker onPick={onToggle} onClose={() => setPicking(false)} />}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
    </div>
  );
}
