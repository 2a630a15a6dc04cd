import { Briefcase } from 'lucide-react';

import { TOP_BAR_HEIGHT } from '@/components/shell/top-bar';

/** The head of the manager space's left panel, as tall as the top bar beside it. */
export function SidePanelHeader({ title, subtitle }: { title: string; subtitle: string }) {
  return (
    <div
      style={{ height: TOP_BAR_HEIGHT }}
      className="flex shrink-0 items-center gap-3 border-b border-slate-200 px-5 dark:border-night-line"
    >
      <span className="flex size-9 items-center justify-center rounded-xl bg-indigo-500/10 text-indigo-500">
        <Briefcase className="size-5" />
      </span>
      <div className="min-w-0 leading-tight">
        <p className="truncate font-bold">{title}</p>
        <p className="text-xs text-slate-500 dark:text-slate-400">{subtitle}</p>
      </div>
    </div>
  );
}
