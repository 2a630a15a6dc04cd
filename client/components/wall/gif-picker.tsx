import { Search } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { findGifs, type GifResult } from '@/lib/wall/gif-service';

const SEARCH_DELAY_MS = 300;

/** Trending GIFs, or those matching what is typed; choosing one hands its address over. */
export function GifPicker({
  onPick,
  onClose,
}: {
  onPick: (url: string) => void;
  onClose: () => void;
}) {
  const [text, setText] = useState('');
  const [state, setState] = useState<{ loading: boolean; results: GifResult[] }>({
    loading: true,
    results: [],
  });
  const box = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const controller = new AbortController();
    const timer = setTimeout(
      () => {
        setState((s) => ({ ...s, loading: true }));
        findGifs(text, { signal: controller.signal }).then(
          (results) => setState({ loading: false, results }),
          (error: unknown) => {
            if (controller.signal.aborted) return;
            console.warn('[GifPicker] Search failed:', error);
            setState({ loading: false, results: [] });
          },
        );
      },
      text.trim() ? SEARCH_DELAY_MS : 0,
    );
    return () => {
      clearTimeout(timer);
      controller.abort();
    };
  }, [text]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => e.key === 'Escape' && onClose();
    const onDown = (e: MouseEvent) => {
      if (box.current && !box.current.contains(e.target as Node)) onClose();
    };
    window.addEventListener('keydown', onKey);
    document.addEventListener('mousedown', onDown);
    return () => {
      window.removeEventListener('keydown', onKey);
      document.removeEventListener('mousedown', onDown);
    };
  }, [onClose]);

  return (
    <div
      ref={box}
      data-testid="gif-picker"
      className="flex h-96 w-72 flex-col overflow-hidden rounded-2xl border border-slate-200 bg-white shadow-xl dark:border-night-line dark:bg-night-raised"
    >
      <label className="m-2 flex items-center gap-2 rounded-xl bg-slate-100 px-3 dark:bg-night">
        <Search className="size-4 text-slate-400" />
        <input
          autoFocus
          value={text}
          onChange={(e) => setText(e.target.value)}
          placeholder="Rechercher un GIF..."
          className="h-9 min-w-0 flex-1 bg-transparent text-sm outline-none"
        />
      </label>
      <div className="min-h-0 flex-1 overflow-y-auto px-2">
        {state.loading ? (
          <p className="py-10 text-center text-sm text-slate-500">Chargement...</p>
        ) : state.results.length === 0 ? (
          <p className="py-10 text-center text-sm text-slate-500">Aucun GIF trouve</p>
        ) : (
          <div className="columns-2 gap-2">
            {state.results.map((gif) => (
              <button
                key={gif.id}
                type="button"
                title={gif.title}
                onClick={() => {
                  onPick(gif.url);
                  onClose();
                }}
                className="mb-2 block w-full overflow-hidden rounded-lg ring-brand hover:ring-2"
              >
                <img src={gif.previewUrl} alt={gif.title} loading="lazy" className="w-full" />
              </button>
            ))}
          </div>
        )}
      </div>
      <p className="border-t border-slate-100 py-1.5 text-center text-[10px] font-semibold tracking-wide text-slate-400 uppercase dark:border-night-line">
        GIF Tessiv
      </p>
    </div>
  );
}
