import { AtSign, Gamepad2, ImagePlay, Send, Smile } from 'lucide-react';
import { type KeyboardEvent, useCallback, useMemo, useRef, useState } from 'react';

import { Avatar } from '@/components/ui/avatar';
import { cn } from '@/components/ui/cn';
import {
  detectTrigger,
  gameSuggestions,
  insertAtCaret,
  insertionFor,
  type MentionSuggestion,
  mentionSuggestions,
  type UpcomingGame,
} from '@/lib/wall/suggestions';
import { useWallDirectory } from '@/lib/wall/wall-directory';

import { EmojiPicker } from './emoji-picker';
import { GifPicker } from './gif-picker';

const MAX_BOX_HEIGHT = 96;

type Choice = MentionSuggestion | UpcomingGame;

export interface WallComposerProps {
  placeholder: string;
  maxLength: number;
  /** Receives the trimmed text; a rejection keeps the text in the box. */
  onSubmit: (text: string) => Promise<unknown> | void;
  /** Receives the GIF's address and the trimmed current text. */
  onGif: (url: string, text: string) => Promise<unknown> | void;
  isSubmitting?: boolean;
  user: { name: string; photoURL?: string | null };
}

/** The text box of the wall and of comment threads, with suggestions and pickers. */
export function WallComposer({
  placeholder,
  maxLength,
  onSubmit,
  onGif,
  isSubmitting = false,
  user,
}: WallComposerProps) {
  const { serviceTree, directory, games } = useWallDirectory();
  const [text, setText] = useState('');
  const [highlight, setHighlight] = useState(0);
  const [closedFor, setClosedFor] = useState<string | null>(null);
  const [picker, setPicker] = useState<'emoji' | 'gif' | null>(null);
  const box = useRef<HTMLTextAreaElement>(null);

  const trigger = closedFor === text ? null : detectTrigger(text);
  const lists = useMemo(() => {
    if (!trigger) return null;
    if (trigger.kind === 'game') {
      return { services: [], people: [], games: gameSuggestions(trigger.query, games) };
    }
    return { ...mentionSuggestions(trigger.query, serviceTree, directory), games: [] };
  }, [trigger, games, serviceTree, directory]);
  const choices: Choice[] = lists ? [...lists.games, ...lists.services, ...lists.people] : [];
  const open = choices.length > 0;

  const resize = () => {
    const el = box.current;
    if (!el) return;
    el.style.height = 'auto';
    el.style.height = `${Math.min(el.scrollHeight, MAX_BOX_HEIGHT)}px`;
  };

  const change = (next: string, caret?: number) => {
    const cut = next.slice(0, maxLength);
    setText(cut);
    setHighlight(0);
    setClosedFor(null);
    requestAnimationFrame(() => {
      resize();
      if (caret !== undefined && box.current) {
        box.current.focus();
        box.current.setSelectionRange(caret, caret);
      }
    });
  };

  const choose = (choice: Choice) => {
    const caret = box.current?.selectionStart ?? text.length;
    const mark = 'title' in choice ? '#' : '@';
    const next = insertAtCaret(text, caret, mark, insertionFor(choice));
    change(next.text, Math.min(next.caret, maxLength));
  };

  const trimmed = text.trim();
  const canSend = trimmed.length > 0 && !isSubmitting && text.length <= maxLength;

  const send = useCallback(async () => {
    if (!canSend) return;
    try {
      await onSubmit(trimmed);
      setText('');
      requestAnimationFrame(resize);
    } catch {
      // The handler reported it; the text stays for another try.
    }
  }, [canSend, onSubmit, trimmed]);

  const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (open) {
      if (e.key === 'ArrowDown' || e.key === 'ArrowUp') {
        e.preventDefault();
        const step = e.key === 'ArrowDown' ? 1 : -1;
        setHighlight((h) => Math.min(Math.max(h + step, 0), choices.length - 1));
        return;
      }
      if (e.key === 'Enter' || e.key === 'Tab') {
        if (!(e.metaKey || e.ctrlKey)) {
          e.preventDefault();
          choose(choices[Math.min(highlight, choices.length - 1)]);
          return;
        }
      }
      if (e.key === 'Escape') {
        e.preventDefault();
        setClosedFor(text);
        return;
      }
    }
    if (e.key === 'Enter' && (e.metaKey || e.ctrlKey)) {
      e.preventDefault();
      void send();
    }
  };

  const appendMark = (mark: '@' | '#') => {
    const sep = text && !/[ \n]$/.test(text) ? ' ' : '';
    const next = `${text}${sep}${mark}`;
    if (next.length <= maxLength) change(next, next.length);
  };

  const counterShown = text.length > maxLength * 0.7;
  const row = (choice: Choice, content: React.ReactNode, indent = 0) => {
    const i = choices.indexOf(choice);
    return (
      <li key={'uid' in choice ? choice.uid : `${'title' in choice ? 'g' : 's'}-${choice.id}`}>
        <button
          type="button"
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => choose(choice)}
          onMouseEnter={() => setHighlight(i)}
          style={{ paddingLeft: 12 + indent * 14 }}
          className={cn(
            'flex w-full items-center gap-2 py-1.5 pr-3 text-left text-sm',
            i === highlight ? 'bg-brand/10 text-brand dark:text-violet-200' : '',
          )}
        >
          {content}
        </button>
      </li>
    );
  };

  return (
    <div className="relative border-t border-slate-200 bg-white/80 p-3 dark:border-night-line dark:bg-night-raised/80">
      {open && lists && (
        <div
          role="listbox"
          data-testid="composer-suggestions"
          className="absolute inset-x-3 bottom-full mb-2 max-h-64 overflow-y-auto rounded-2xl border border-slate-200 bg-white py-2 shadow-xl dark:border-night-line dark:bg-night-raised"
        >
          {lists.games.length > 0 && (
            <Section title="Jeux">
              {lists.games.map((g) =>
                row(
                  g,
                  <>
                    <span>🎮</span>
                    <span className="truncate">
                      {g.title} {g.theme}
                    </span>
                  </>,
                ),
              )}
            </Section>
          )}
          {lists.services.length > 0 && (
            <Section title="Services">
              {lists.services.map((s) =>
                row(
                  s,
                  <>
                    <span className="truncate font-semibold">{s.name}</span>
                    <span className="ml-auto shrink-0 text-xs text-slate-400">
                      {s.memberCount} {s.memberCount > 1 ? 'membres' : 'membre'}
                    </span>
                  </>,
                  s.depth,
                ),
              )}
            </Section>
          )}
          {lists.people.length > 0 && (
            <Section title="Personnes">
              {lists.people.map((p) =>
                row(
                  p,
                  <>
                    <Avatar
                      name={p.displayName}
                      photoURL={p.photoURL}
                      className="size-6 text-[10px]"
                    />
                    <span className="truncate">{p.displayName}</span>
                  </>,
                ),
              )}
            </Section>
          )}
        </div>
      )}
      {picker && (
        <div className="absolute bottom-full left-3 z-30 mb-2">
          {picker === 'emoji' ? (
            <EmojiPicker
              onPick={(emoji) => {
                if (text.length + emoji.length <= maxLength) change(text + emoji);
              }}
              onClose={() => setPicker(null)}
            />
          ) : (
            <GifPicker
              onPick={(url) => {
                const current = trimmed;
                setText('');
                void onGif(url, current);
              }}
              onClose={() => setPicker(null)}
            />
          )}
        </div>
      )}
      <div className="flex items-end gap-2">
        <Avatar name={user.name} photoURL={user.photoURL} className="mb-1 size-8 text-xs" />
        <div className="min-w-0 flex-1 rounded-2xl bg-slate-100 px-3 py-2 focus-within:ring-2 focus-within:ring-brand/40 dark:bg-night">
          <textarea
            ref={box}
            rows={2}
            value={text}
            maxLength={maxLength}
            placeholder={placeholder}
            aria-label={placeholder}
            onChange={(e) => change(e.target.value)}
            onKeyDown={onKeyDown}
            style={{ maxHeight: MAX_BOX_HEIGHT }}
            className="block w-full resize-none bg-transparent text-sm outline-none placeholder:text-slate-400"
          />
          <div className="mt-1 flex items-center gap-1">
            <ToolButton
              title="Emoji"
              active={picker === 'emoji'}
              onClick={() => setPicker((p) => (p === 'emoji' ? null : 'emoji'))}
            >
              <Smile className="size-4" />
            </ToolButton>
            <ToolButton
              title="GIF"
              active={picker === 'gif'}
              onClick={() => setPicker((p) => (p === 'gif' ? null : 'gif'))}
            >
              <ImagePlay className="size-4" />
            </ToolButton>
            <ToolButton title="Mentionner @" onClick={() => appendMark('@')}>
              <AtSign className="size-4" />
            </ToolButton>
            <ToolButton title="Lien jeu #" onClick={() => appendMark('#')}>
              <Gamepad2 className="size-4" />
            </ToolButton>
            {counterShown && (
              <span
                className={cn(
                  'ml-auto text-[11px] tabular-nums',
                  text.length >= maxLength ? 'font-bold text-red-500' : 'text-slate-400',
                )}
              >
                {text.length}/{maxLength}
              </span>
            )}
          </div>
        </div>
        <button
          type="button"
          title="Envoyer (Cmd+Enter)"
          aria-label="Envoyer"
          disabled={!canSend}
          onClick={() => void send()}
          className="mb-1 flex size-9 shrink-0 items-center justify-center rounded-full bg-gradient-to-r from-brand to-accent text-white shadow-md shadow-brand/30 transition hover:brightness-110 disabled:opacity-40 disabled:shadow-none"
        >
          <Send className="size-4" />
        </button>
      </div>
    </div>
  );
}

function Section({ title, children }: { title: string; children: React.ReactNode }) {
  return (
    <div>
      <p className="px-3 pt-1 pb-1 text-[10px] font-bold tracking-wider text-slate-400 uppercase">
        {title}
      </p>
      <ul>{children}</ul>
    </div>
  );
}

function ToolButton({
  title,
  active = false,
  onClick,
  children,
}: {
  title: string;
  active?: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      title={title}
      aria-label={title}
      onMouseDown={(e) => e.preventDefault()}
      onClick={onClick}
      className={cn(
        'flex size-7 items-center justify-center rounded-lg text-slate-500 transition hover:bg-white hover:text-brand dark:text-slate-400 dark:hover:bg-white/5',
        active && 'bg-white text-brand dark:bg-white/10',
      )}
    >
      {children}
    </button>
  );
}
