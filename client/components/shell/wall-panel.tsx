import { MessageCircleHeart } from 'lucide-react';
import { useCallback, useEffect, useRef } from 'react';

import { clampWallWidth, HANDLE_WIDTH, SIDEBAR_WIDTH } from './layout-rules';

/** The wall's place in the employee layout; the wall itself fills it when it arrives. */
export function WallPanelSlot({ width }: { width: number }) {
  return (
    <aside
      aria-label="Mur"
      style={{ left: SIDEBAR_WIDTH, width }}
      className="fixed inset-y-0 z-20 flex flex-col border-r border-slate-200 bg-white/70 dark:border-night-line dark:bg-night-raised/60"
    >
      <div className="flex h-20 items-center gap-3 border-b border-slate-200 px-5 dark:border-night-line">
        <span className="flex size-9 items-center justify-center rounded-xl bg-pink-500/10 text-pink-500">
          <MessageCircleHeart className="size-5" />
        </span>
        <div className="leading-tight">
          <p className="font-bold">Le mur</p>
          <p className="text-xs text-slate-500 dark:text-slate-400">Les moods de l'équipe</p>
        </div>
      </div>
      <div className="flex flex-1 flex-col items-center justify-center gap-3 px-8 text-center">
        <div className="flex -space-x-2">
          {['😊', '🎉', '💬'].map((e) => (
            <span
              key={e}
              className="flex size-10 items-center justify-center rounded-full bg-slate-100 font-emoji text-lg ring-2 ring-white dark:bg-night dark:ring-night-raised"
            >
              {e}
            </span>
          ))}
        </div>
        <p className="text-sm font-semibold">Le mur s'anime bientôt</p>
        <p className="text-xs leading-relaxed text-slate-500 dark:text-slate-400">
          Les messages, gifts publics et réactions de vos collègues apparaîtront ici.
        </p>
      </div>
    </aside>
  );
}

/**
 * The 4-pixel handle between the wall and the page. While dragging, the whole
 * page shows the resize cursor and allows no text selection.
 */
export function WallResizeHandle({
  width,
  onResize,
}: {
  width: number;
  onResize: (width: number) => void;
}) {
  const drag = useRef<{ startWidth: number; startX: number | null } | null>(null);
  const stopRef = useRef<() => void>(() => undefined);

  const onMouseDown = useCallback(
    (event: React.MouseEvent) => {
      event.preventDefault();
      drag.current = { startWidth: width, startX: null };
      const body = document.body.style;
      const previous = { cursor: body.cursor, userSelect: body.userSelect };
      body.cursor = 'col-resize';
      body.userSelect = 'none';

      const onMove = (e: MouseEvent) => {
        const state = drag.current;
        if (!state) return;
        if (state.startX === null) {
          state.startX = e.clientX;
          return;
        }
        onResize(clampWallWidth(state.startWidth, e.clientX - state.startX, window.innerWidth));
      };
      const stop = () => {
        drag.current = null;
        body.cursor = previous.cursor;
        body.userSelect = previous.userSelect;
        window.removeEventListener('mousemove', onMove);
        window.removeEventListener('mouseup', stop);
      };
      stopRef.current = stop;
      window.addEventListener('mousemove', onMove);
      window.addEventListener('mouseup', stop);
    },
    [width, onResize],
  );

  // A drag cut short by leaving the shell still gives the page its cursor back.
  useEffect(() => () => stopRef.current(), []);

  return (
    <div
      role="separator"
      aria-orientation="vertical"
      aria-label="Redimensionner le mur"
      aria-valuenow={width}
      onMouseDown={onMouseDown}
      style={{ left: SIDEBAR_WIDTH + width, width: HANDLE_WIDTH }}
      className="fixed inset-y-0 z-30 cursor-col-resize bg-transparent transition hover:bg-brand/40"
    />
  );
}
