import {
  AlertTriangle,
  ArrowDownRight,
  ArrowRight,
  ArrowUpRight,
  Bot,
  CheckCircle2,
  Clock,
  Eye,
  Minus,
  RefreshCw,
  Shuffle,
} from 'lucide-react';
import type { ReactNode } from 'react';

import { Placeholder } from '@/components/checkin/placeholders';
import { ManagerCard, PageHeading, useScopeName } from '@/components/manager/parts';
import {
  type AiAnalysis,
  analysisBadge,
  type Confidence,
  horizonLabel,
  useAiAnalysis,
} from '@/lib/manager/ai-analysis';
import { brand, semantic } from '@/lib/manager/kpi-catalogue';
import { useManagerScope } from '@/lib/manager/manager-state';

import { usePageTitle } from './page-title';

const CONFIDENCE: Record<Confidence, { label: string; color: string }> = {
  low: { label: 'Confiance faible', color: semantic.warning },
  medium: { label: 'Confiance moyenne', color: brand.primary },
  high: { label: 'Confiance élevée', color: semantic.success },
};

const SIGNAL = {
  positive: { color: semantic.success, icon: CheckCircle2 },
  warning: { color: semantic.warning, icon: AlertTriangle },
  neutral: { color: brand.primary, icon: Eye },
} as const;

const STATUS = {
  up: { label: 'En hausse', color: semantic.success, icon: ArrowUpRight },
  down: { label: 'En baisse', color: semantic.danger, icon: ArrowDownRight },
  stable: { label: 'Stable', color: brand.primary, icon: Minus },
  mixed: { label: 'Mitigé', color: semantic.warning, icon: Shuffle },
} as const;

const PRIORITY: Record<number, string> = {
  1: semantic.danger,
  2: semantic.warning,
  3: brand.primary,
};

function Chip({ color, children }: { color: string; children: ReactNode }) {
  return (
    <span
      className="inline-flex items-center gap-1 rounded-full px-2.5 py-0.5 text-xs font-semibold"
      style={{ color, backgroundColor: `${color}1f` }}
    >
      {children}
    </span>
  );
}

function ConfidenceBadge({ value }: { value: Confidence }) {
  const c = CONFIDENCE[value] ?? CONFIDENCE.medium;
  return <Chip color={c.color}>{c.label}</Chip>;
}

/** "/manager/ai": the backend's written analysis of the chosen scope. */
export function AiPage() {
  usePageTitle('Analyse IA');
  const { scope } = useManagerScope();
  const scopeName = useScopeName(scope);
  const state = useAiAnalysis(scope);
  const { analysis, isLoading, isGenerating, error, generate } = state;
  const badge = analysis ? analysisBadge(state) : null;

  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-5">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading icon={Bot} title="Analyse IA">
          <span className="inline-flex items-center gap-2">
            {scopeName}
            {badge && <Chip color={brand.primary}>{badge}</Chip>}
          </span>
        </PageHeading>
        <button
          type="button"
          onClick={() => void generate(true)}
          disabled={isGenerating}
          className="inline-flex items-center gap-2 rounded-2xl bg-indigo-600 px-5 py-3 text-sm font-bold text-white shadow-lg shadow-indigo-500/25 hover:bg-indigo-500 disabled:cursor-not-allowed disabled:opacity-60"
        >
          <RefreshCw className={`size-4 ${isGenerating ? 'animate-spin' : ''}`} />
          {isGenerating ? 'Analyse en cours...' : 'Régénérer'}
        </button>
      </div>
      {error && (
        <div
          role="alert"
          className="flex items-center gap-3 rounded-2xl border border-amber-300 bg-amber-50 px-5 py-3 text-sm font-semibold text-amber-800 dark:border-amber-500/40 dark:bg-amber-500/10 dark:text-amber-200"
        >
          <AlertTriangle className="size-5 shrink-0" />
          {error}
        </div>
      )}
      {isLoading && !analysis ? (
        <div role="status" aria-label="Chargement" className="flex flex-col gap-5">
          <Placeholder className="h-36" />
          <Placeholder className="h-48" />
          <Placeholder className="h-48" />
        </div>
      ) : (
        analysis && <AnalysisBody analysis={analysis} />
      )}
    </div>
  );
}

function AnalysisBody({ analysis: a }: { analysis: AiAnalysis }) {
  const signals = a.keySignals ?? [];
  const dims = a.dimensionAnalysis ?? [];
  const recs = a.recommendations ?? [];
  const watch = a.watchouts ?? [];
  const limits = a.limitations ?? [];
  return (
    <>
      <ManagerCard label="Synthèse">
        <div className="mb-3 flex flex-wrap items-center gap-3">
          <h2 className="text-lg font-bold">Synthèse</h2>
          <ConfidenceBadge value={a.overallConfidence} />
        </div>
        <p className="leading-relaxed text-slate-700 dark:text-slate-200">{a.summary}</p>
        {a.weekId && (
          <p className="mt-3 text-xs text-slate-500 dark:text-slate-400">
            Semaine analysée : {a.weekId}
          </p>
        )}
      </ManagerCard>
      {signals.length > 0 && (
        <ManagerCard label="Signaux clés">
          <h2 className="mb-4 text-lg font-bold">Signaux clés</h2>
          <ul className="flex flex-col gap-4">
            {signals.map((s, k) => {
              const look = SIGNAL[s.type] ?? SIGNAL.neutral;
              const Icon = look.icon;
              return (
                <li key={k} className="flex gap-3">
                  <Icon className="mt-0.5 size-5 shrink-0" style={{ color: look.color }} />
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-2">
                      <p className="font-semibold">{s.title}</p>
                      <ConfidenceBadge value={s.confidence} />
                    </div>
                    <p className="mt-0.5 text-sm text-slate-600 dark:text-slate-300">
                      {s.description}
                    </p>
                    {(s.evidence ?? []).length > 0 && (
                      <div className="mt-2 flex flex-wrap gap-1.5">
                        {(s.evidence ?? []).map((e, j) => (
                          <span
                            key={j}
                            className="rounded-md bg-slate-100 px-2 py-0.5 text-xs text-slate-600 dark:bg-white/10 dark:text-slate-300"
                          >
                            {e}
                          </span>
                        ))}
                      </div>
                    )}
                  </div>
                </li>
              );
            })}
          </ul>
        </ManagerCard>
      )}
      {dims.length > 0 && (
        <ManagerCard label="Analyse par dimension">
          <h2 className="mb-4 text-lg font-bold">Analyse par dimension</h2>
          <ul className="grid grid-cols-1 gap-4 md:grid-cols-2">
            {dims.map((d, k) => {
              const st = STATUS[d.status] ?? STATUS.stable;
              const Icon = st.icon;
              return (
                <li
                  key={k}
                  className="rounded-2xl border border-slate-200 p-4 dark:border-night-line"
                >
                  <div className="flex items-center justify-between gap-2">
                    <p className="font-semibold">{d.dimensionLabel}</p>
                    <Chip color={st.color}>
                      <Icon className="size-3.5" /> {st.label}
                    </Chip>
                  </div>
                  <p className="mt-2 text-sm text-slate-600 dark:text-slate-300">
                    {d.interpretation}
                  </p>
                </li>
              );
            })}
          </ul>
        </ManagerCard>
      )}
      {recs.length > 0 && (
        <ManagerCard label="Recommandations">
          <h2 className="mb-4 text-lg font-bold">Recommandations</h2>
          <ul className="flex flex-col gap-5">
            {recs.map((r, k) => (
              <li key={k} className="flex gap-3">
                <span
                  className="flex size-8 shrink-0 items-center justify-center rounded-full text-sm font-bold text-white"
                  style={{ backgroundColor: PRIORITY[r.priority] ?? brand.primary }}
                >
                  {r.priority}
                </span>
                <div className="min-w-0 flex-1">
                  <div className="flex flex-wrap items-center gap-2">
                    <p className="font-semibold">{r.title}</p>
                    <Chip color="#64748B">
                      <Clock className="size-3.5" /> {horizonLabel(r.horizon)}
                    </Chip>
                    <ConfidenceBadge value={r.confidence} />
                  </div>
                  <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{r.why}</p>
                  {(r.how ?? []).length > 0 && (
                    <ul className="mt-2 flex flex-col gap-1 text-sm">
                      {(r.how ?? []).map((step, j) => (
                        <li key={j} className="flex items-start gap-2">
                          <ArrowRight className="mt-0.5 size-4 shrink-0 text-indigo-500" />
                          {step}
                        </li>
                      ))}
                    </ul>
                  )}
                  {r.expectedImpact && (
                    <p className="mt-2 text-sm font-semibold text-emerald-600 dark:text-emerald-400">
                      Impact attendu : {r.expectedImpact}
                    </p>
                  )}
                </div>
              </li>
            ))}
          </ul>
        </ManagerCard>
      )}
      {(watch.length > 0 || limits.length > 0) && (
        <div className="grid grid-cols-1 gap-5 md:grid-cols-2">
          <ManagerCard label="Points de vigilance">
            <h2 className="mb-3 text-lg font-bold">Points de vigilance</h2>
            <ul className="flex flex-col gap-1 text-sm">
              {watch.map((w, k) => (
                <li key={k}>• {w}</li>
              ))}
              {watch.length === 0 && (
                <li className="text-slate-500 dark:text-slate-400">Aucun point de vigilance</li>
              )}
            </ul>
          </ManagerCard>
          <ManagerCard label="Limites de cette analyse">
            <h2 className="mb-3 text-lg font-bold">Limites de cette analyse</h2>
            <ul className="flex flex-col gap-1 text-sm">
              {limits.map((l, k) => (
                <li key={k}>• {l}</li>
              ))}
              {limits.length === 0 && (
                <li className="text-slate-500 dark:text-slate-400">Aucune limite signalée</li>
              )}
            </ul>
          </ManagerCard>
        </div>
      )}
      <p className="text-center text-xs text-slate-500 dark:text-slate-400">
        Analyse générée par IA (modèle : {a.model ?? 'inconnu'}) · Cette analyse est indicative et
        ne constitue pas un conseil RH ou juridique
      </p>
    </>
  );
}
