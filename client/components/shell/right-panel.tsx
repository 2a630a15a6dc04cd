import { PanelRightClose, PanelRightOpen } from 'lucide-react';

import { RankingsPanel } from '@/components/rankings/rankings-panel';
import { cn } from '@/components/ui/cn';

import { RIGHT_PANEL_WIDTH } from './layout-rules';
import { Tip } from './tip';

export function RightPanel({ open, onToggle }: { open: boolean; onToggle: () => void }) {
  const label = open ? 'Masquer le panneau' : 'Afficher le panneau';
  return (
    <>
      <Tip label={label} side="left">
        <button
          type="button"
          onClick={onToggle}
          aria-label={label}
          aria-expanded={open}
          style={{ right: open ? RIGHT_PANEL_WIDTH - 48 : 14 }}
          className="fixed top-[22px] z-40 flex size-9 items-center justify-center rounded-xl border border-slate-200 bg-white text-slate-500 shadow-sm transition-[right,color] duration-300 hover:text-brand dark:border-night-line dark:bg-night-raised dark:text-slate-400 dark:hover:text-violet-300"
        >
          {open ? <PanelRightClose className="size-4" /> : <PanelRightOpen className="size-4" />}
        </button>
      </Tip>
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
    </>
  );
}
