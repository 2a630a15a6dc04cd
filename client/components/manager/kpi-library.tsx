import { Info, PanelRightClose, PanelRightOpen, X } from 'lucide-react';

import { Tip } from '@/components/shell/tip';
import { cn } from '@/components/ui/cn';
import { KPI_HELP_CONTENT, type KpiKey, tint } from '@/lib/manager/kpi-catalogue';
import { useKpiBibli } from '@/lib/manager/manager-state';

/** The small "i" beside a figure: opens the library on the figure's KPIs, or closes it. */
export function KpiInfoButton({ kpiKeys, className }: { kpiKeys: KpiKey[]; className?: string }) {
  const { toggle } = useKpiBibli();
  return (
    <Tip label="Info KPIs" side="top">
      <button
        type="button"
        aria-label="info KPIs"
        onClick={() => toggle(kpiKeys)}
        className={cn(
          'inline-flex size-7 shrink-0 items-center justify-center rounded-full text-slate-400 transition hover:bg-indigo-500/10 hover:text-indigo-500 dark:text-slate-500 dark:hover:text-indigo-300',
          className,
        )}
      >
        <Info className="size-4" />
      </button>
    </Tip>
  );
}

function KpiCard({ kpiKey }: { kpiKey: KpiKey }) {
  const kpi = KPI_HELP_CONTENT[kpiKey];
  return (
    <article
      aria-label={kpi.title}
      className="overflow-hidden rounded-2xl border border-slate-200 bg-white dark:border-night-line dark:bg-night-raised"
    >
      <h3
        className="px-4 py-3 text-sm font-bold"
        style={{ backgroundColor: tint(kpi.color, 0.12), color: kpi.color }}
      >
        {kpi.title}
      </h3>
      <div className="flex flex-col gap-3 px-4 py-4 text-[13px] leading-relaxed">
        <p className="text-slate-600 dark:text-slate-300">{kpi.description}</p>
        {kpi.threshold !== null && (
          <p className="rounded-xl bg-slate-50 px-3 py-2 text-slate-600 dark:bg-white/5 dark:text-slate-300">
            <span className="font-semibold">Seuil médian :</span>{' '}
            <span className="font-bold" style={{ color: kpi.color }}>
              {`${kpi.threshold}${kpi.unit}`}
            </span>{' '}
            — en dessous = action requise
          </p>
        )}
        {kpi.formula && (
          <p className="rounded-xl border border-dashed border-slate-300 px-3 py-2 font-mono text-[12px] text-slate-600 dark:border-night-line dark:text-slate-300">
            {kpi.formula}
          </p>
        )}
        <div>
          <h4 className="mb-2 text-xs font-bold tracking-wide text-slate-500 uppercase dark:text-slate-400">
            Interprétation
          </h4>
          <ul className="flex flex-col gap-1.5">
            {kpi.interpretation.map((band) => (
              <li key={band.range} className="flex items-baseline gap-2">
                <span
                  className="shrink-0 rounded-md px-1.5 py-0.5 text-[11px] font-bold"
                  style={{ backgroundColor: tint(band.color, 0.15), color: band.color }}
                >
                  {band.range}
                </span>
                <span className="font-semibold">{band.label}</span>
                <span className="text-slate-500 dark:text-slate-400">{band.description}</span>
              </li>
            ))}
          </ul>
        </div>
        <div>
          <h4 className="mb-2 text-xs font-bold tracking-wide text-slate-500 uppercase dark:text-slate-400">
            Conseils
          </h4>
          <ul className="flex list-disc flex-col gap-1 pl-4 text-slate-600 marker:text-slate-400 dark:text-slate-300">
            {kpi.tips.map((tip) => (
              <li key={tip}>{tip}</li>
            ))}
          </ul>
        </div>
      </div>
    </article>
  );
}

/** The right-hand panel explaining the KPIs of the figure last asked about. */
export function KpiLibraryPanel({ width }: { width: number }) {
  const { activeKeys, isOpen, close, toggle } = useKpiBibli();
  return (
    <>
      {activeKeys.length > 0 && (
        <div
          className="fixed top-28 z-30 transition-[right] duration-300"
          style={{ right: isOpen ? width : 0 }}
        >
          <Tip label={isOpen ? 'Masquer' : 'Bibliothèque KPIs'} side="left">
            <button
              type="button"
              aria-label={isOpen ? 'Masquer' : 'Bibliothèque KPIs'}
              onClick={() => toggle(activeKeys)}
              className="flex h-12 w-7 items-center justify-center rounded-l-xl border border-r-0 border-slate-200 bg-white text-indigo-500 shadow-sm dark:border-night-line dark:bg-night-raised dark:text-indigo-300"
            >
              {isOpen ? (
                <PanelRightClose className="size-4" />
              ) : (
                <PanelRightOpen className="size-4" />
              )}
            </button>
          </Tip>
        </div>
      )}
      <aside
        aria-label="Bibliothèque KPIs"
        aria-hidden={!isOpen}
        inert={!isOpen}
        style={{ width, transform: isOpen ? 'translateX(0)' : 'translateX(100%)' }}
        className="fixed inset-y-0 right-0 z-30 flex flex-col border-l border-slate-200 bg-slate-50 shadow-xl transition-transform duration-300 dark:border-night-line dark:bg-night"
      >
        <header className="flex h-20 shrink-0 items-center justify-between border-b border-slate-200 px-5 dark:border-night-line">
          <h2 className="text-base font-bold">Bibliothèque KPIs</h2>
          <button
            type="button"
            aria-label="Fermer"
            onClick={close}
            className="inline-flex size-8 items-center justify-center rounded-lg text-slate-500 hover:bg-slate-200/60 dark:text-slate-400 dark:hover:bg-white/5"
          >
            <X className="size-4" />
          </button>
        </header>
        <div className="flex flex-1 flex-col gap-4 overflow-y-auto p-4">
          {activeKeys.map((key) => (
            <KpiCard key={key} kpiKey={key} />
          ))}
        </div>
      </aside>
    </>
  );
}
