import { CheckCircle2, Clock, Lightbulb, ShieldCheck, Sparkles, Zap } from 'lucide-react';

import { Placeholder } from '@/components/checkin/placeholders';
import { KpiInfoButton } from '@/components/manager/kpi-library';
import { LoadError, ManagerCard, PageHeading, useScopeName } from '@/components/manager/parts';
import {
  ALERT_LEVELS,
  alertLevel,
  DURATION_COLORS,
  durationChipText,
  durationClass,
  type EnrichedInsight,
  isActionable,
  summaryBarText,
} from '@/lib/manager/insights';
import { useManagerScope } from '@/lib/manager/manager-state';
import { useManagerInsights } from '@/lib/manager/use-manager-insights';
import { formatWeekLabel, getCurrentWeekId, getPreviousWeekId } from '@/lib/manager/week-ids';

import { usePageTitle } from './page-title';

const MOOD_TYPES = new Set(['mood_category_low', 'mood_decline']);

/** "/manager/insights": last week's signals of the scope, by team and by urgency. */
export function InsightsPage() {
  usePageTitle('Insights');
  const { scope } = useManagerScope();
  const scopeName = useScopeName(scope);
  const { insights, isLoading, error } = useManagerInsights(scope);
  const actionable = insights.filter(isActionable);

  return (
    <div className="mx-auto flex max-w-5xl flex-col gap-5">
      <PageHeading
        icon={Sparkles}
        title={
          <span className="inline-flex items-center gap-2">
            Insights — {scopeName}
            <KpiInfoButton kpiKeys={['pulse', 'mood', 'participation']} />
          </span>
        }
      >
        {formatWeekLabel(getPreviousWeekId(getCurrentWeekId()))}
      </PageHeading>
      {error ? (
        <LoadError />
      ) : isLoading && insights.length === 0 ? (
        <div role="status" aria-label="Chargement" className="flex flex-col gap-5">
          <Placeholder className="h-14" />
          <Placeholder className="h-48" />
          <Placeholder className="h-32" />
        </div>
      ) : (
        <>
          <SummaryBar insights={insights} />
          {actionable.length === 0 ? (
            <ManagerCard className="flex flex-col items-center py-12 text-center">
              <ShieldCheck className="size-10 text-emerald-500" />
              <h2 className="mt-4 text-xl font-bold">Aucun signal négatif</h2>
              <p className="mt-1 text-slate-500 dark:text-slate-400">
                Tout va bien dans votre périmètre
              </p>
            </ManagerCard>
          ) : (
            <>
              <TeamCards insights={actionable} scopeName={scopeName} />
              <TimeReview insights={actionable} />
              <TopActions insights={actionable} />
            </>
          )}
          <Positives insights={insights} />
        </>
      )}
    </div>
  );
}

function SummaryBar({ insights }: { insights: EnrichedInsight[] }) {
  const text = summaryBarText(insights);
  const calm = text.startsWith('Aucune alerte');
  return (
    <div
      role="status"
      className={`rounded-2xl px-5 py-3 text-sm font-bold ${
        calm
          ? 'bg-emerald-500/10 text-emerald-700 dark:text-emerald-300'
          : 'bg-amber-500/10 text-amber-700 dark:text-amber-300'
      }`}
    >
      {text}
    </div>
  );
}

function Dot({ color }: { color: string }) {
  return (
    <span className="mt-1.5 size-2.5 shrink-0 rounded-full" style={{ backgroundColor: color }} />
  );
}

function TeamCards({ insights, scopeName }: { insights: EnrichedInsight[]; scopeName: string }) {
  const groups = new Map<string, { name: string; items: EnrichedInsight[] }>();
  for (const i of insights) {
    const key = i.serviceId || '';
    const group = groups.get(key) ?? { name: i.serviceId ? i.serviceName : scopeName, items: [] };
    group.items.push(i);
    groups.set(key, group);
  }
  const cards = [...groups.values()].sort((a, b) => b.items.length - a.items.length);
  return (
    <div className="grid grid-cols-1 gap-5 lg:grid-cols-2">
      {cards.map((card) => {
        const top = card.items
          .map(alertLevel)
          .sort((a, b) => ALERT_LEVELS[a].rank - ALERT_LEVELS[b].rank)[0];
        const level = ALERT_LEVELS[top];
        const others = card.items.filter((i) => !MOOD_TYPES.has(i.type));
        const mood = card.items.filter((i) => MOOD_TYPES.has(i.type));
        const n = card.items.length;
        return (
          <ManagerCard key={card.name} label={card.name}>
            <div className="mb-4 flex items-start justify-between gap-3">
              <div>
                <h2 className="text-lg font-bold">{card.name}</h2>
                <p className="text-sm text-slate-500 dark:text-slate-400">
                  {n} {n >= 2 ? 'alertes détectées' : 'alerte détectée'}
                </p>
              </div>
              <span
                className="rounded-full px-3 py-1 text-xs font-bold"
                style={{ color: level.color, backgroundColor: `${level.color}1f` }}
              >
                {level.label}
              </span>
            </div>
            <ul className="flex flex-col gap-3">
              {others.map((i, k) => {
                const d = durationClass(i.weeksAffected);
                return (
                  <li key={`${i.type}-${k}`} className="flex gap-3">
                    <Dot color={ALERT_LEVELS[alertLevel(i)].color} />
                    <div className="min-w-0 flex-1">
                      <p className="font-semibold">{i.title}</p>
                      <p className="text-sm text-slate-600 dark:text-slate-300">{i.description}</p>
                      <span
                        className="mt-1 inline-block rounded-full px-2 py-0.5 text-xs font-semibold"
                        style={{
                          color: DURATION_COLORS[d],
                          backgroundColor: `${DURATION_COLORS[d]}1f`,
                        }}
                      >
                        {durationChipText(i.weeksAffected)}
                      </span>
                    </div>
                  </li>
                );
              })}
            </ul>
            {mood.length > 0 && (
              <div className="mt-4 border-t border-slate-100 pt-3 dark:border-night-line">
                <p className="mb-2 text-xs font-bold tracking-wide text-slate-500 uppercase dark:text-slate-400">
                  Dimensions mood impactées
                </p>
                <ul className="flex flex-col gap-1.5">
                  {mood.map((i, k) => (
                    <li key={k} className="flex items-center gap-2 text-sm">
                      <span
                        className="size-2 rounded-full"
                        style={{
                          backgroundColor: i.severity === 'critical' ? '#EF4444' : '#F59E0B',
                        }}
                      />
                      <span className="flex-1">
                        {(i.title ?? '').replace(' en baisse', '').replace(' sous tension', '')}
                      </span>
                      {typeof i.value === 'number' && (
                        <span className="font-semibold">{i.value.toFixed(1)}/5</span>
                      )}
                      {typeof i.delta === 'number' && i.delta !== 0 && (
                        <span className={i.delta > 0 ? 'text-emerald-600' : 'text-red-600'}>
                          ({i.delta > 0 ? '+' : ''}
                          {i.delta.toFixed(1)})
                        </span>
                      )}
                    </li>
                  ))}
                </ul>
              </div>
            )}
          </ManagerCard>
        );
      })}
    </div>
  );
}

function TimeReview({ insights }: { insights: EnrichedInsight[] }) {
  const chronic = insights.filter((i) => durationClass(i.weeksAffected) === 'chronic');
  const recurring = insights.filter((i) => durationClass(i.weeksAffected) === 'recurring');
  const persist = (n: number) => (n >= 2 ? `${n} signaux persistent` : `${n} signal persiste`);
  let title: string;
  let text: string;
  let listed: EnrichedInsight[] = [];
  if (chronic.length) {
    title = 'Situation installée — intervention nécessaire';
    text = `${persist(chronic.length)} depuis plus de 4 semaines. C'est devenu structurel.`;
    listed = chronic;
  } else if (recurring.length) {
    title = 'Tendances confirmées — action recommandée';
    text = `${persist(recurring.length)} depuis 2-3 semaines. Ce n'est plus ponctuel — un pattern se dessine.`;
    listed = recurring;
  } else {
    title = "Pas d'inquiétude dans le temps";
    text =
      "Tous les signaux détectés sont ponctuels (cette semaine uniquement). C'est normal — une baisse isolée peut être liée à la charge de travail, aux congés ou à un événement ponctuel. Si ces signaux persistent la semaine prochaine, ils passeront en « tendance à traiter ».";
  }
  return (
    <ManagerCard label="Bilan temporel">
      <h2 className="mb-3 flex items-center gap-2 text-lg font-bold">
        <Clock className="size-5 text-indigo-500" /> Bilan temporel
      </h2>
      <p className="font-semibold">{title}</p>
      <p className="mt-1 text-sm text-slate-600 dark:text-slate-300">{text}</p>
      {listed.length > 0 && (
        <ul className="mt-3 flex flex-col gap-1 text-sm">
          {listed.map((i, k) => (
            <li key={k}>
              • {i.title}
              {i.serviceName ? ` (${i.serviceName})` : ''} — {durationChipText(i.weeksAffected)}
            </li>
          ))}
        </ul>
      )}
    </ManagerCard>
  );
}

function TopActions({ insights }: { insights: EnrichedInsight[] }) {
  const actions = [...new Set(insights.flatMap((i) => i.suggestedActions ?? []))].slice(0, 5);
  if (!actions.length) return null;
  return (
    <ManagerCard label="Top actions recommandées">
      <h2 className="mb-3 flex items-center gap-2 text-lg font-bold">
        <Zap className="size-5 text-amber-500" /> Top actions recommandées
      </h2>
      <ol className="flex flex-col gap-2">
        {actions.map((a, k) => (
          <li key={a} className="flex items-start gap-3 text-sm">
            <span className="flex size-6 shrink-0 items-center justify-center rounded-full bg-indigo-500 text-xs font-bold text-white">
              {k + 1}
            </span>
            <span className="pt-0.5">{a}</span>
          </li>
        ))}
      </ol>
    </ManagerCard>
  );
}

function Positives({ insights }: { insights: EnrichedInsight[] }) {
  const seen = new Set<string>();
  const positives = insights.filter((i) => {
    if (i.severity !== 'success' && i.severity !== 'info') return false;
    const key = i.title ?? '';
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
  if (!positives.length) return null;
  return (
    <ManagerCard label="Points positifs">
      <h2 className="mb-3 flex items-center gap-2 text-lg font-bold">
        <Lightbulb className="size-5 text-emerald-500" /> Points positifs
      </h2>
      <ul className="flex flex-col gap-3">
        {positives.map((i, k) => (
          <li key={k} className="flex gap-3">
            <CheckCircle2 className="mt-0.5 size-4 shrink-0 text-emerald-500" />
            <div>
              <p className="font-semibold">{i.title}</p>
              <p className="text-sm text-slate-600 dark:text-slate-300">{i.description}</p>
            </div>
          </li>
        ))}
      </ul>
    </ManagerCard>
  );
}
