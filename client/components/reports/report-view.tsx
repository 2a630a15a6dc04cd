// The pieces of a CODIR report that the manager detail view and the public
// page share: tiles, charts, the service matrix and the alert lists.
import { Printer } from 'lucide-react';
import type { ReactNode } from 'react';
import {
  CartesianGrid,
  Legend,
  Line,
  LineChart,
  ResponsiveContainer,
  Tooltip,
  XAxis,
  YAxis,
} from 'recharts';

import { cn } from '@/components/ui/cn';
import {
  bandColor,
  type ManagerReport,
  type MatrixRow,
  serviceMatrix,
  serviceStatus,
  signed,
} from '@/lib/reports/report-logic';

export const GREEN = '#22C55E';
export const RED = '#EF4444';
export const AMBER = '#F59E0B';

export function ReportSection({
  title,
  children,
  className,
}: {
  title: ReactNode;
  children: ReactNode;
  className?: string;
}) {
  return (
    <section
      className={cn(
        'report-block rounded-3xl border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised',
        className,
      )}
    >
      <h2 className="mb-4 text-lg font-bold">{title}</h2>
      {children}
    </section>
  );
}

export function Tile({
  label,
  value,
  valueColor,
  note,
  noteColor,
}: {
  label: string;
  value: ReactNode;
  valueColor?: string;
  note?: ReactNode;
  noteColor?: string;
}) {
  return (
    <div className="report-block rounded-2xl border border-slate-200 bg-white p-4 text-center shadow-sm dark:border-night-line dark:bg-night-raised">
      <p className="text-xs font-semibold tracking-wide text-slate-500 uppercase dark:text-slate-400">
        {label}
      </p>
      <p className="mt-1 text-3xl font-extrabold" style={{ color: valueColor }}>
        {value}
      </p>
      {note !== undefined && (
        <p className="mt-1 text-sm font-semibold" style={{ color: noteColor }}>
          {note}
        </p>
      )}
    </div>
  );
}

const AXIS = { fontSize: 12, fill: '#94A3B8' };

export function ReportCharts({
  report,
  titles,
}: {
  report: ManagerReport;
  titles: [string, string];
}) {
  const data = (report.weeklyData ?? []).map((w) => ({
    label: w.weekLabel ?? '',
    health: w.healthScore ?? 0,
    participation: w.participation ?? 0,
    mood: w.moodGlobal ?? 0,
  }));
  return (
    <div className="grid grid-cols-1 gap-5 md:grid-cols-2 print:grid-cols-2">
      <ReportSection title={titles[0]}>
        <div className="h-56">
          <ResponsiveContainer width="100%" height="100%">
            <LineChart data={data} margin={{ top: 5, right: 10, left: -20, bottom: 0 }}>
              <CartesianGrid strokeDasharray="3 3" stroke="#94A3B833" />
              <XAxis dataKey="label" tick={AXIS} />
              <YAxis domain={[0, 100]} tick={AXIS} />
              <Tooltip />
              <Legend />
              <Line
                dataKey="health"
                name="Santé"
                stroke="#6366F1"
                strokeWidth={2.5}
                isAnimationActive={false}
              />
              <Line
                dataKey="participation"
                name="Participation"
                stroke={GREEN}
                strokeWidth={2.5}
                isAnimationActive={false}
              />
            </LineChart>
          </ResponsiveContainer>
        </div>
      </ReportSection>
      <ReportSection title={titles[1]}>
        <div className="h-56">
          <ResponsiveContainer width="100%" height="100%">
            <LineChart data={data} margin={{ top: 5, right: 10, left: -20, bottom: 0 }}>
              <CartesianGrid strokeDasharray="3 3" stroke="#94A3B833" />
              <XAxis dataKey="label" tick={AXIS} />
              <YAxis domain={[0, 5]} tick={AXIS} />
              <Tooltip />
              <Legend />
              <Line
                dataKey="mood"
                name="Mood /5"
                stroke={RED}
                strokeWidth={2.5}
                isAnimationActive={false}
              />
            </LineChart>
          </ResponsiveContainer>
        </div>
      </ReportSection>
    </div>
  );
}

const TH = 'px-3 py-2 text-left text-xs font-semibold text-slate-500 uppercase dark:text-slate-400';
const TD = 'px-3 py-2 text-sm';

/** The manager view nests sub-services under their parent and adds a status column. */
export function ServiceMatrix({
  report,
  variant,
}: {
  report: ManagerReport;
  variant: 'manager' | 'public';
}) {
  const services = report.services ?? [];
  const rows: MatrixRow[] =
    variant === 'manager'
      ? serviceMatrix(services)
      : [...services]
          .sort((a, b) => a.healthScore - b.healthScore)
          .map((service) => ({ service, depth: 0 }));
  return (
    <div className="overflow-x-auto">
      <table className="w-full border-collapse">
        <thead>
          <tr className="border-b border-slate-200 dark:border-night-line">
            <th className={TH}>Service</th>
            <th className={TH}>Santé</th>
            <th className={TH}>Delta</th>
            <th className={TH}>Participation</th>
            <th className={TH}>Alertes</th>
            {variant === 'manager' && <th className={TH}>Statut</th>}
          </tr>
        </thead>
        <tbody>
          {rows.map(({ service: s, depth }) => {
            const delta = s.healthScoreDelta ?? 0;
            const status = serviceStatus(s);
            return (
              <tr
                key={s.serviceId}
                className="border-b border-slate-100 last:border-0 dark:border-night-line/60"
              >
                <td className={cn(TD, 'font-semibold')} style={{ paddingLeft: 12 + depth * 20 }}>
                  {depth > 0 && <span className="mr-1 text-slate-400">└</span>}
                  {s.serviceName}
                </td>
                <td className={cn(TD, 'font-bold')} style={{ color: bandColor(s.healthScore) }}>
                  {s.healthScore}
                </td>
                <td className={TD} style={{ color: delta >= 0 ? GREEN : RED }}>
                  {signed(delta)}
                </td>
                <td className={TD}>{s.participation ?? 0}%</td>
                <td className={TD}>
                  {(s.alertsCount ?? 0) > 0 ? (
                    <span style={{ color: AMBER }}>{s.alertsCount}</span>
                  ) : (
                    <span style={{ color: GREEN }}>✓</span>
                  )}
                </td>
                {variant === 'manager' && (
                  <td className={TD}>
                    <span
                      className="rounded-full px-2 py-0.5 text-xs font-semibold"
                      style={{ color: status.color, backgroundColor: `${status.color}1f` }}
                    >
                      {status.label}
                    </span>
                  </td>
                )}
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}

export function AlertList({
  report,
  variant,
}: {
  report: ManagerReport;
  variant: 'manager' | 'public';
}) {
  const alerts = report.alerts ?? [];
  if (!alerts.length) {
    return (
      <p className="text-sm text-slate-500 dark:text-slate-400">
        {variant === 'manager' ? 'Aucune alerte ce mois' : 'Aucune alerte'}
      </p>
    );
  }
  return (
    <ul className="flex flex-col gap-3">
      {alerts.map((a, i) => (
        <li
          key={i}
          className="rounded-xl border-l-4 bg-slate-50 p-3 dark:bg-white/5"
          style={{ borderColor: a.severity === 'critical' ? RED : AMBER }}
        >
          <p className="font-semibold">{a.title}</p>
          {variant === 'manager' && a.description && (
            <p className="mt-0.5 text-sm text-slate-600 dark:text-slate-300">{a.description}</p>
          )}
          <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">
            {a.serviceName}
            {variant === 'manager' && typeof a.weeksAffected === 'number'
              ? ` · ${a.weeksAffected} sem.`
              : ''}
          </p>
        </li>
      ))}
    </ul>
  );
}

export function HighlightList({
  report,
  variant,
}: {
  report: ManagerReport;
  variant: 'manager' | 'public';
}) {
  const highlights = report.highlights ?? [];
  if (!highlights.length) {
    return (
      <p className="text-sm text-slate-500 dark:text-slate-400">
        {variant === 'manager' ? 'Aucun point positif ce mois' : 'Aucun'}
      </p>
    );
  }
  return (
    <ul className="flex flex-col gap-3">
      {highlights.map((h, i) => (
        <li
          key={i}
          className="rounded-xl border-l-4 bg-slate-50 p-3 dark:bg-white/5"
          style={{ borderColor: GREEN }}
        >
          <p className="font-semibold">{h.title}</p>
          {h.description && (
            <p className="mt-0.5 text-sm text-slate-600 dark:text-slate-300">{h.description}</p>
          )}
        </li>
      ))}
    </ul>
  );
}

export function OrgLogo({ url, name }: { url?: string | null; name?: string }) {
  if (url) return <img src={url} alt="" className="size-14 rounded-2xl object-cover shadow" />;
  return (
    <span className="flex size-14 items-center justify-center rounded-2xl bg-gradient-to-br from-indigo-500 to-violet-500 text-2xl font-extrabold text-white shadow">
      {(name || 'T').charAt(0).toUpperCase()}
    </span>
  );
}

/** Prints through the browser; its dialog offers saving as PDF, and the print sheet lays out A4. */
export function PrintButton() {
  return (
    <button
      type="button"
      onClick={() => window.print()}
      className="inline-flex items-center gap-2 rounded-xl border border-slate-200 px-4 py-2 text-sm font-semibold hover:bg-slate-100 print:hidden dark:border-night-line dark:hover:bg-white/5"
    >
      <Printer className="size-4" /> Télécharger en PDF
    </button>
  );
}
