import { AlertTriangle, Lock } from 'lucide-react';
import { type FormEvent, useState } from 'react';
import { useSearchParams } from 'react-router';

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
import {
  bandColor,
  type ManagerReport,
  moodFigure,
  reportAssessment,
  signed,
} from '@/lib/reports/report-logic';
import { verifyReportPassword } from '@/lib/reports/report-service';

const SHELL =
  'min-h-screen bg-gradient-to-b from-violet-50 to-white px-4 py-10 dark:from-[#1b1238] dark:to-night print:bg-none print:p-0';

/** "/report?org&id": a shared report behind its password; needs no sign-in. */
export function PublicReportPage() {
  const [params] = useSearchParams();
  const orgId = params.get('org');
  const reportId = params.get('id');
  const [report, setReport] = useState<ManagerReport | null>(null);

  if (!orgId || !reportId) {
    return (
      <main className={`${SHELL} flex items-center justify-center`}>
        <div className="rounded-3xl border border-slate-200 bg-white p-10 text-center shadow-xl dark:border-night-line dark:bg-night-raised">
          <AlertTriangle className="mx-auto size-10 text-amber-500" />
          <h1 className="mt-4 text-xl font-bold">Lien invalide</h1>
        </div>
      </main>
    );
  }
  if (!report) {
    return <PasswordForm orgId={orgId} reportId={reportId} onReport={setReport} />;
  }
  return <SharedReport report={report} />;
}

function PasswordForm({
  orgId,
  reportId,
  onReport,
}: {
  orgId: string;
  reportId: string;
  onReport: (r: ManagerReport) => void;
}) {
  const [password, setPassword] = useState('');
  const [checking, setChecking] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const ready = password.length === 6 && !checking;

  const submit = async (e: FormEvent) => {
    e.preventDefault();
    if (!ready) return;
    setChecking(true);
    setError(null);
    try {
      const report = await verifyReportPassword(orgId, reportId, password);
      if (report) onReport(report);
      else setError('Mot de passe incorrect');
    } catch (err) {
      console.error('[report] Password check failed:', err);
      setError('Erreur de vérification');
    } finally {
      setChecking(false);
    }
  };

  return (
    <main className={`${SHELL} flex items-center justify-center`}>
      <form
        onSubmit={(e) => void submit(e)}
        className="w-full max-w-sm rounded-3xl border border-slate-200 bg-white p-8 text-center shadow-xl dark:border-night-line dark:bg-night-raised"
      >
        <span className="mx-auto flex size-14 items-center justify-center rounded-2xl bg-gradient-to-br from-indigo-500 to-violet-500 text-white shadow-lg shadow-indigo-500/25">
          <Lock className="size-7" />
        </span>
        <h1 className="mt-5 text-xl font-extrabold">Rapport protégé</h1>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
          Entrez le mot de passe pour accéder au rapport
        </p>
        <input
          autoFocus
          aria-label="Mot de passe"
          value={password}
          maxLength={6}
          placeholder="X7K9M2"
          autoComplete="off"
          onChange={(e) => setPassword(e.target.value.toUpperCase().slice(0, 6))}
          className="mt-6 w-full rounded-2xl border border-slate-300 bg-white px-4 py-3 text-center font-mono text-2xl tracking-[0.4em] uppercase outline-none focus:border-indigo-500 focus:ring-2 focus:ring-indigo-500/30 dark:border-night-line dark:bg-night"
        />
        {error && (
          <p role="alert" className="mt-3 text-sm font-semibold text-red-600 dark:text-red-400">
            {error}
          </p>
        )}
        <button
          type="submit"
          disabled={!ready}
          className="mt-5 w-full rounded-2xl bg-indigo-600 py-3 font-bold text-white shadow-lg shadow-indigo-500/25 hover:bg-indigo-500 disabled:cursor-not-allowed disabled:opacity-50"
        >
          {checking ? 'Vérification...' : 'Accéder au rapport'}
        </button>
        <p className="mt-6 text-xs text-slate-400">
          Propulsé par <span className="font-bold text-indigo-500">Tessiv</span>
        </p>
      </form>
    </main>
  );
}

const deltaColor = (text: string) => (text.startsWith('+') || text.startsWith('0') ? GREEN : RED);

function SharedReport({ report }: { report: ManagerReport }) {
  const s = report.summary ?? {};
  const health = s.healthScore ?? 0;
  const hd = signed(s.healthScoreDelta ?? 0);
  const pd = `${signed(s.participationDelta ?? 0)}%`;
  const orgName = report.orgName || 'Organisation';
  return (
    <main className={SHELL}>
      <div className="report-print mx-auto flex max-w-4xl flex-col gap-5">
        <header className="report-block flex flex-col gap-4 sm:flex-row sm:items-center">
          <OrgLogo url={report.orgLogoUrl} name={report.orgName} />
          <div className="min-w-0 flex-1">
            <p className="text-xs font-bold tracking-widest text-indigo-500 uppercase">
              Rapport CODIR
            </p>
            <h1 className="text-2xl font-extrabold">{report.title}</h1>
            <p className="text-sm text-slate-500 dark:text-slate-400">
              {report.periodStart} — {report.periodEnd} · {orgName}
            </p>
          </div>
          <div className="flex flex-row-reverse items-center justify-between gap-2 sm:flex-col sm:items-end">
            <PrintButton />
            <p className="text-xs text-slate-400">
              Propulsé par <span className="font-bold text-indigo-500">Tessiv</span>
            </p>
          </div>
        </header>
        <ReportSection title=" Appréciation globale">
          <p className="leading-relaxed text-slate-700 dark:text-slate-200">
            {reportAssessment(report, 'public')}
          </p>
        </ReportSection>
        <div className="grid grid-cols-2 gap-3 sm:grid-cols-5 print:grid-cols-5">
          <Tile
            label="Score Santé"
            value={health}
            valueColor={bandColor(health)}
            note={hd}
            noteColor={deltaColor(hd)}
          />
          <Tile label="Mood" value={moodFigure(report.weeklyData)} />
          <Tile
            label="Participation"
            value={`${s.participation ?? 0}%`}
            note={pd}
            noteColor={deltaColor(pd)}
          />
          <Tile label="Actifs" value={`${s.activeMembers ?? 0}/${s.totalMembers ?? 0}`} />
          <Tile
            label="Alertes"
            value={s.alertsCount ?? 0}
            valueColor={(s.alertsCount ?? 0) > 0 ? AMBER : GREEN}
          />
        </div>
        <ReportCharts report={report} titles={[' Santé + Participation', ' Mood global']} />
        <ReportSection title=" Matrice des services">
          <ServiceMatrix report={report} variant="public" />
        </ReportSection>
        <div className="grid grid-cols-1 gap-5 md:grid-cols-2 print:grid-cols-2">
          <ReportSection title={` Alertes (${(report.alerts ?? []).length})`}>
            <AlertList report={report} variant="public" />
          </ReportSection>
          <ReportSection title={` Points positifs (${(report.highlights ?? []).length})`}>
            <HighlightList report={report} variant="public" />
          </ReportSection>
        </div>
        <footer className="py-4 text-center text-xs text-slate-400">
          Rapport généré par <span className="font-bold text-indigo-500">Tessiv</span> · {orgName}
        </footer>
      </div>
    </main>
  );
}
