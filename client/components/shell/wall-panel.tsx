import { useCallback, useEffect, useRef } from 'react';

import { WallPanel } from '@/components/wall/wall-panel';

import { clampWallWidth, HANDLE_WIDTH, SIDEBAR_WIDTH } from './layout-rules';

/** The wall's place in the employee layout, between the navigation and the page. */
export function WallPanelSlot({ width }: { width: number }) {
  return (
    <aside
      aria-label="Mur"
      style={{ left: SIDEBAR_WIDTH, width }}
      className="fixed inset-y-0 z-20 flex flex-col border-r border-slate-200 bg-slate-50/90 dark:border-night-line dark:bg-night-raised/60"
    >
      <WallPanel />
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
