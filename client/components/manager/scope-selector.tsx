import { ChevronDown, ChevronRight, Globe2 } from 'lucide-react';
import { useMemo, useState } from 'react';

import { cn } from '@/components/ui/cn';
import { alertDots } from '@/lib/manager/insights';
import { useManagerScope } from '@/lib/manager/manager-state';
import { type ScopeEntry, scopeEntries } from '@/lib/manager/scope-tree';
import { useOrg } from '@/lib/org/org-provider';
import { useManagerInsights } from '@/lib/manager/use-manager-insights';
import { useViewMode } from '@/lib/org/view-mode';

import { SidePanelHeader } from './side-panel';

const DOT_LABEL = { red: 'Alerte critique', amber: 'Alerte' } as const;

const ENTRY =
  'flex w-full items-center gap-2 rounded-xl py-2 pr-3 text-left text-sm transition focus-visible:outline-2 focus-visible:outline-indigo-500';

/** The left panel of the statistics pages: Global, then the services the manager may read. */
export function ScopeSelector() {
  const { org, serviceTree } = useOrg();
  const { allowedServiceIds, showGlobalOption } = useViewMode();
  const { scope, setScope } = useManagerScope();
  const { insights } = useManagerInsights(null);
  const dots = useMemo(() => alertDots(insights), [insights]);
  const [collapsed, setCollapsed] = useState<ReadonlySet<string>>(new Set());
  const entries = useMemo(
    () => scopeEntries(serviceTree, allowedServiceIds),
    [serviceTree, allowedServiceIds],
  );

  const toggleBranch = (id: string) =>
    setCollapsed((c) => {
      const next = new Set(c);
      if (next.has(id)) next.delete(id);
      else next.add(id);
      return next;
    });

  const renderEntry = (entry: ScopeEntry) => {
    const open = !collapsed.has(entry.id);
    const selected = entry.allowed && scope === entry.id;
    const hasChildren = entry.children.length > 0;
    const dot = dots.get(entry.id);
    return (
      <li key={entry.id}>
        <div className="flex items-center" style={{ paddingLeft: entry.depth * 16 }}>
          {hasChildren ? (
            <button
              type="button"
              aria-label={open ? `Replier ${entry.name}` : `Déplier ${entry.name}`}
              aria-expanded={open}
              onClick={() => toggleBranch(entry.id)}
              className="flex size-6 shrink-0 items-center justify-center rounded-md text-slate-400 hover:bg-slate-200/60 dark:hover:bg-white/5"
            >
              {open ? <ChevronDown className="size-4" /> : <ChevronRight className="size-4" />}
            </button>
          ) : (
            <span className="size-6 shrink-0" />
          )}
          <button
            type="button"
            aria-current={selected ? 'true' : undefined}
            // The alert is the button's description, so that its name stays the team's.
            title={dot ? DOT_LABEL[dot] : undefined}
            onClick={() => (entry.allowed ? setScope(entry.id) : toggleBranch(entry.id))}
            className={cn(
              ENTRY,
              'pl-2',
              selected
                ? 'bg-indigo-500/15 font-semibold text-indigo-700 dark:text-indigo-200'
                : entry.allowed
                  ? 'text-slate-700 hover:bg-slate-100 dark:text-slate-200 dark:hover:bg-white/5'
                  : 'text-slate-400 hover:bg-slate-100/60 dark:text-slate-500 dark:hover:bg-white/5',
            )}
          >
            <span className="truncate">{entry.name}</span>
            {dot && (
              <span
                aria-hidden="true"
                className={cn(
                  'ml-auto size-2 shrink-0 rounded-full',
                  dot === 'red' ? 'bg-red-500' : 'bg-amber-500',
                )}
              />
            )}
          </button>
        </div>
        {hasChildren && open && <ul>{entry.children.map(renderEntry)}</ul>}
      </li>
    );
  };

  return (
    <>
      <SidePanelHeader title={org?.name || 'Organisation'} subtitle="Périmètre" />
      <nav aria-label="Périmètre" className="flex-1 overflow-y-auto px-3 py-4">
        <ul className="flex flex-col gap-0.5">
          {showGlobalOption && (
            <li>
              <button
                type="button"
                aria-current={scope === null ? 'true' : undefined}
                onClick={() => setScope(null)}
                className={cn(
                  ENTRY,
                  'pl-2',
                  scope === null
                    ? 'bg-indigo-500/15 font-semibold text-indigo-700 dark:text-indigo-200'
                    : 'text-slate-700 hover:bg-slate-100 dark:text-slate-200 dark:hover:bg-white/5',
                )}
              >
                <Globe2 className="size-4 shrink-0" />
                Global
              </button>
            </li>
          )}
          {entries.map(renderEntry)}
        </ul>
        {entries.length === 0 && !showGlobalOption && (
          <p className="px-3 py-4 text-sm text-slate-500 dark:text-slate-400">
            Aucun service dans votre périmètre.
          </p>
        )}
      </nav>
    </>
  );
}
