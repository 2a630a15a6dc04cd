import { cn } from '@/components/ui/cn';
import { DASHBOARD_TABS, type DashboardTab, type DashboardTabKey } from '@/lib/dashboard/tabs';

interface TabBarProps {
  active: DashboardTabKey;
  isNew: (tab: DashboardTab) => boolean;
  onSelect: (tab: DashboardTab) => void;
}

export function TabBar({ active, isNew, onSelect }: TabBarProps) {
  return (
    <nav
      role="tablist"
      aria-label="Sections du tableau de bord"
      className="inline-flex flex-wrap gap-1 rounded-2xl border border-slate-200 bg-white p-1.5 shadow-sm dark:border-night-line dark:bg-night-raised"
    >
      {DASHBOARD_TABS.filter((t) => t.label !== null).map((tab) => {
        const selected = tab.key === active;
        return (
          <button
            key={tab.key}
            type="button"
            role="tab"
            aria-selected={selected}
            onClick={() => onSelect(tab)}
            className={cn(
              'relative rounded-xl px-4 py-2 text-sm font-semibold transition',
              selected
                ? 'bg-gradient-to-r from-brand to-accent text-white shadow-md shadow-brand/25'
                : 'text-slate-600 hover:bg-slate-100 hover:text-slate-900 dark:text-slate-300 dark:hover:bg-white/5 dark:hover:text-white',
            )}
          >
            {tab.label}
            {isNew(tab) && (
              <span
                data-testid="new-feature-dot"
                className="absolute top-1 right-1 flex size-2.5"
                aria-label="Nouveau"
              >
                <span className="absolute inline-flex size-full animate-ping rounded-full bg-pink-400 opacity-75" />
                <span className="relative inline-flex size-2.5 rounded-full bg-pink-500" />
              </span>
            )}
          </button>
        );
      })}
    </nav>
  );
}
