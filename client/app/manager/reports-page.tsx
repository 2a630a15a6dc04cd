import { ArrowLeft, Check, Copy, FileText, Lightbulb, Share2, Trash2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Placeholder } from '@/components/checkin/placeholders';
import { ManagerCard, PageHeading } from '@/components/manager/parts';
import {
  AlertList,
  AMBER,
  GREEN,
  HighlightList,
  OrgLogo,
  PrintButton,
  RED,
  ReportCharts,
  ReportSection,
  ServiceMatrix,
  Tile,
} from '@/components/reports/report-view';
import { useAuth } from '@/lib/auth/auth-provider';
import { useOrg } from '@/lib/org/org-provider';
import {
  bandColor,
  canGenerateReport,
  type ManagerReport,
  moodFigure,
  reportAssessment,
  reportRecommendations,
  signed,
} from '@/lib/reports/report-logic';
import {
  enableReportSharing,
  type ReportListEntry,
  useReportDetail,
  useReports,
} from '@/lib/reports/report-service';

import { usePageTitle } from './page-title';

const LIMIT_TOOLTIP = 'Un rapport existe déjà pour cette période. Disponible la semaine prochaine.';

/** "/manager/rapports": the organisation's CODIR reports, listed or one in detail. */
export function ReportsPage() {
  usePageTitle('Rapports');
  const [openId, setOpenId] = useState<string | null>(null);
  const reports = useReports();
  if (openId) return <ReportDetail reportId={openId} onBack={() => setOpenId(null)} />;
  return <ReportList state={reports} onOpen={setOpenId} />;
}

function ReportList({
  state,
  onOpen,
}: {
  state: ReturnType<typeof useReports>;
  onOpen: (id: string) => void;
}) {
  const { reports, isLoading, isGenerating, generateReport, deleteReport } = state;
  const allowed = canGenerateReport(reports[0] ?? null);

  const generate = async () => {
    const result = await generateReport();
    if (!result.success) window.alert(result.error || 'Erreur lors de la génération');
  };

  return (
    <div className="mx-auto flex max-w-4xl flex-col gap-5">
      <div className="flex flex-wrap items-start justify-between gap-4">
        <PageHeading icon={FileText} title="Rapport CODIR">
          Rapport global sur les 4 dernières semaines glissantes, toute l&apos;organisation.
        </PageHeading>
        <button
          type="button"
          onClick={() => void generate()}
          disabled={isGenerating || !allowed}
          title={!allowed ? LIMIT_TOOLTIP : undefined}
          className="rounded-2xl bg-indigo-600 px-5 py-3 text-sm font-bold text-white shadow-lg shadow-indigo-500/25 transition hover:bg-indigo-500 disabled:cursor-not-allowed disabled:opacity-50"
        >
          {isGenerating ? 'Génération...' : 'Générer un rapport'}
        </button>
      </div>
      {!allowed && (
        <p className="-mt-2 text-sm text-slate-500 dark:text-slate-400">
          Rapport à jour — nouvelle génération possible la semaine prochaine.
        </p>
      )}
      {isLoading ? (
        <div role="status" aria-label="Chargement" className="flex flex-col gap-4">
          <Placeholder className="h-28" />
          <Placeholder className="h-28" />
        </div>
      ) : reports.length === 0 ? (
        <ManagerCard className="flex flex-col items-center py-14 text-center">
          <FileText className="size-10 text-slate-400" />
          <h2 className="mt-4 text-xl font-bold">Aucun rapport</h2>
          <p className="mt-1 text-slate-500 dark:text-slate-400">
            Générez votre premier rapport mensuel pour commencer
          </p>
        </ManagerCard>
      ) : (
        <ul className="flex flex-col gap-4">
          {reports.map((r) => (
            <ReportCard
              key={r.id}
              report={r}
              onOpen={() => onOpen(r.id)}
              onDelete={() => void deleteReport(r.id)}
            />
          ))}
        </ul>
      )}
    </div>
  );
}

function ReportCard({
  report: r,
  onOpen,
  onDelete,
}: {
  report: ReportListEntry;
  onOpen: () => void;
  onDelete: () => void;
}) {
  return (
    <li className="flex items-center gap-4 rounded-3xl border border-slate-200 bg-white p-5 shadow-sm transition hover:border-indigo-300 dark:border-night-line dark:bg-night-raised">
      <button
        type="button"
        onClick={onOpen}
        className="flex min-w-0 flex-1 items-center gap-5 text-left"
      >
        <span className="flex size-12 shrink-0 items-center justify-center rounded-2xl bg-indigo-500/10 text-indigo-500">
          <FileText className="size-6" />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate font-bold">{r.title}</span>
          <span className="block text-sm text-slate-500 dark:text-slate-400">
            {r.periodStart} — {r.periodEnd}
          </span>
        </span>
        <span className="text-right">
          <span
            className="block text-2xl font-extrabold"
            style={{ color: bandColor(r.healthScore) }}
          >
            {r.healthScore}
            <span
              className="ml-1 text-sm font-semibold"
              style={{ color: r.healthScoreDelta >= 0 ? GREEN : RED }}
            >
              {signed(r.healthScoreDelta)}
            </span>
          </span>
          <span className="block text-xs">
            <span style={{ color: r.alertsCount > 0 ? AMBER : GREEN }}>
              {r.alertsCount} {r.alertsCount === 1 ? 'alerte' : 'alertes'}
            </span>
            <span className="text-slate-500 dark:text-slate-400">
              {' · '}
              {r.servicesCount} {r.servicesCount === 1 ? 'service' : 'services'}
            </span>
          </span>
        </span>
      </button>
      <button
        type="button"
        aria-label={`Supprimer ${r.title}`}
        onClick={onDelete}
        className="rounded-xl p-2 text-slate-400 hover:bg-red-500/10 hover:text-red-500"
      >
        <Trash2 className="size-5" />
      </button>
    </li>
  );
}

function ShareControl({ report }: { report: ManagerReport }) {
  const { orgId } = useAuth();
  const { org } = useOrg();
  const [sharing, setSharing] = useState(false);
  const [password, setPassword] = useState<string | null>(null);
  const [copied, setCopied] = useState(false);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), 2000);
    return () => clearTimeout(timer);
  }, [copied]);

  const share = async () => {
    if (!orgId) return;
    setSharing(true);
    try {
      setPassword(
        await enableReportSharing(orgId, report.id, org?.name ?? '', org?.logoUrl ?? null),
      );
    } catch (e) {
      console.error('Share error:', e);
    } finally {
      setSharing(false);
    }
  };

  const copy = async () => {
    const link = `${window.location.origin}/report?org=${encodeURIComponent(orgId ?? '')}&id=${encodeURIComponent(report.id)}`;
    try {
      await navigator.clipboard.writeText(link);
      setCopied(true);
    } catch (e) {
      console.error('Copy error:', e);
    }
  };

  return (
    <div className="flex flex-wrap items-center gap-3 print:hidden">
      <button
        type="button"
        onClick={() => void share()}
        disabled={sharing}
        className="inline-flex items-center gap-2 rounded-xl bg-indigo-600 px-4 py-2 text-sm font-bold text-white hover:bg-indigo-500 disabled:opacity-60"
      >
        <Share2 className="size-4" />
        {sharing ? 'Génération...' : 'Partager le rapport'}
      </button>
      {password && (
        <>
          <span className="rounded-xl bg-slate-100 px-3 py-2 text-sm dark:bg-white/10">
            Mot de passe :{' '}
            <strong data-testid="share-password" className="font-mono tracking-widest">
              {password}
            </strong>
          </span>
          <button
            type="button"
            onClick={() => void copy()}
            className="inline-flex items-center gap-2 rounded-xl border border-slate-200 px-4 py-2 text-sm font-semibold hover:bg-slate-100 dark:border-night-line dark:hover:bg-white/5"
          >
            {copied ? <Check className="size-4 text-emerald-500" /> : <Copy className="size-4" />}
            {copied ? 'Copié' : 'Copier lien'}
          </button>
        </>
      )}
    </div>
  );
}

function ReportDetail({ reportId, onBack }: { reportId: string; onBack: () => void }) {
  const { report, isLoading, error } = useReportDetail(reportId);
  const { org } = useOrg();

  return (
    <div className="report-print mx-auto flex max-w-4xl flex-col gap-5">
      <div className="flex flex-wrap items-center justify-between gap-3 print:hidden">
        <button
          type="button"
          onClick={onBack}
          className="inline-flex items-center gap-1 text-sm font-semibold text-indigo-600 hover:underline dark:text-indigo-300"
        >
          <ArrowLeft className="size-4" /> Retour aux rapports
        </button>
        {report && (
          <div className="flex flex-wrap items-center gap-3">
            <ShareControl report={report} />
            <PrintButton />
          </div>
        )}
      </div>
      {isLoading ? (
        <div role="status" aria-label="Chargement" className="flex flex-col gap-4">
          <Placeholder className="h-32" />
          <Placeholder className="h-64" />
        </div>
      ) : !report ? (
        <ManagerCard className="text-red-600 dark:text-red-300">{error}</ManagerCard>
      ) : (
        <ReportBody report={report} logoUrl={org?.logoUrl} orgName={org?.name} />
      )}
    </div>
  );
}

function ReportBody({
  report,
  logoUrl,
  orgName,
}: {
  report: ManagerReport;
  logoUrl?: string;
  orgName?: string;
}) {
  const s = report.summary ?? {};
  const health = s.healthScore ?? 0;
  const hd = s.healthScoreDelta ?? 0;
  const pd = s.participationDelta ?? 0;
  const total = s.totalMembers ?? 0;
  const active = s.activeMembers ?? 0;
  const highlights = s.highlightsCount ?? 0;
  const recs = reportRecommendations(report);
  return (
    <>
      <header className="report-block flex items-center gap-4">
        <OrgLogo url={logoUrl} name={orgName} />
        <div>
          <p className="text-xs font-bold tracking-widest text-indigo-500 uppercase">
            Rapport CODIR
          </p>
          <h1 className="text-2xl font-extrabold">{report.title}</h1>
          <p className="text-sm text-slate-500 dark:text-slate-400">
            {report.periodStart} — {report.periodEnd} · {total} collaborateurs
          </p>
        </div>
      </header>
      <ReportSection title="Appréciation globale">
        <p className="leading-relaxed text-slate-700 dark:text-slate-200">
          {reportAssessment(report, 'manager')}
        </p>
      </ReportSection>
      <div className="grid grid-cols-2 gap-4 md:grid-cols-5 print:grid-cols-5">
        <Tile
          label="Score Santé"
          value={health}
          valueColor={bandColor(health)}
          note={`${signed(hd)} pts`}
          noteColor={hd >= 0 ? GREEN : RED}
        />
        <Tile label="Mood /5" value={moodFigure(report.weeklyData)} />
        <Tile
          label="Participation"
          value={`${s.participation ?? 0}%`}
          note={`${signed(pd)}%`}
          noteColor={pd >= 0 ? GREEN : RED}
        />
        <Tile
          label={`Actifs / ${total}`}
          value={active}
          note={`${total > 0 ? Math.round((active / total) * 100) : 0}%`}
        />
        <Tile
          label="Alertes"
          value={s.alertsCount ?? 0}
          valueColor={(s.alertsCount ?? 0) > 0 ? AMBER : GREEN}
          note={`${highlights} ${highlights > 1 ? 'positifs' : 'positif'}`}
          noteColor={GREEN}
        />
      </div>
      <ReportCharts report={report} titles={['Score Santé + Participation', 'Mood global']} />
      <ReportSection title="Matrice des services">
        <ServiceMatrix report={report} variant="manager" />
      </ReportSection>
      <div className="grid grid-cols-1 gap-5 md:grid-cols-2 print:grid-cols-2">
        <ReportSection title={`Alertes (${(report.alerts ?? []).length})`}>
          <AlertList report={report} variant="manager" />
        </ReportSection>
        <ReportSection title={`Points positifs (${(report.highlights ?? []).length})`}>
          <HighlightList report={report} variant="manager" />
        </ReportSection>
      </div>
      {recs.length > 0 && (
        <ReportSection
          title={
            <span className="inline-flex items-center gap-2">
              <Lightbulb className="size-5 text-amber-500" /> Recommandations pour le CODIR
            </span>
          }
        >
          <ol className="flex flex-col gap-3">
            {recs.map((r, i) => (
              <li key={r.title} className="flex gap-3">
                <span className="flex size-7 shrink-0 items-center justify-center rounded-full bg-indigo-500 text-sm font-bold text-white">
                  {i + 1}
                </span>
                <div>
                  <p className="font-semibold">{r.title}</p>
                  <p className="text-sm text-slate-600 dark:text-slate-300">{r.text}</p>
                </div>
              </li>
            ))}
          </ol>
        </ReportSection>
      )}
    </>
  );
}
