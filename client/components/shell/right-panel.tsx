import { PanelRightClose, PanelRightOpen } from 'lucide-react';

import { RankingsPanel } from '@/components/rankings/rankings-panel';
import { cn } from '@/components/ui/cn';

import { RIGHT_PANEL_WIDTH } from './layout-rules';
import { Tip } from './tip';

/** The right panel's toggle; it ends the top bar, so it always sits beside the panel. */
export function RightPanelToggle({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  const label = open ? 'Masquer le panneau' : 'Afficher le panneau';
  return (
    <Tip label={label} side="left">
      <button
        type="button"
        onClick={onToggle}
        aria-label={label}
        aria-expanded={open}
        className="flex size-10 shrink-0 items-center justify-center rounded-xl text-slate-500 transition hover:bg-white hover:text-brand dark:text-slate-400 dark:hover:bg-white/5 dark:hover:text-violet-300"
      >
        {open ? <PanelRightClose className="size-5" /> : <PanelRightOpen className="size-5" />}
      </button>
    </Tip>
  );
}

export function RightPanel({ open }: { open: boolean }) {
  return (
    <aside
      aria-label="Classements"
      aria-hidden={!open}
      inert={!open}
      style={{ width: RIGHT_PANEL_WIDTH }}
      className={cn(
        'fixed inset-y-0 right-0 z-30 overflow-y-auto border-l border-slate-200 bg-white transition-transform duration-300 dark:border-night-line dark:bg-night-raised',
        open ? 'translate-x-0' : 'translate-x-full',
      )}
    >
      <RankingsPanel />
    </aside>
  );
}
