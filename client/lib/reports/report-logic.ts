// What the reports pages compute from a stored report: the weekly limit, the
// written assessment, the service matrix, the recommendations and the share
// password.
export interface ReportSummary {
  healthScore?: number;
  healthScoreDelta?: number;
  participation?: number;
  participationDelta?: number;
  activeMembers?: number;
  totalMembers?: number;
  alertsCount?: number;
  highlightsCount?: number;
  servicesCount?: number;
}

export interface ReportWeek {
  weekLabel?: string;
  healthScore?: number;
  participation?: number;
  moodGlobal?: number;
}

export interface ReportService {
  serviceId: string;
  serviceName: string;
  healthScore: number;
  healthScoreDelta?: number;
  participation?: number;
  alertsCount?: number;
  childrenIds?: string[];
}

export interface ReportAlert {
  severity: 'critical' | 'warning';
  title?: string;
  description?: string;
  serviceName?: string;
  weeksAffected?: number;
}

export interface ManagerReport {
  id: string;
  title?: string;
  periodStart?: string;
  periodEnd?: string;
  generatedAt?: unknown;
  summary?: ReportSummary;
  weeklyData?: ReportWeek[];
  services?: ReportService[];
  alerts?: ReportAlert[];
  highlights?: Array<{ title?: string; description?: string }>;
  orgId?: string;
  orgName?: string;
  orgLogoUrl?: string | null;
}

export type PulseLabel = 'excellent' | 'good' | 'moderate' | 'warning' | 'critical';

export const PULSE_COLORS: Record<PulseLabel, string> = {
  excellent: '#22C55E',
  good: '#6366F1',
  moderate: '#F59E0B',
  warning: '#F97316',
  critical: '#EF4444',
};

export function getPulseLabel(score: number): PulseLabel {
  if (score >= 85) return 'excellent';
  if (score >= 70) return 'good';
  if (score >= 55) return 'moderate';
  if (score >= 40) return 'warning';
  return 'critical';
}

export const bandColor = (score: number) => PULSE_COLORS[getPulseLabel(score)];

export const signed = (n: number) => (n >= 0 ? `+${n}` : String(n));

/** dd/mm/yyyy or dd/mm (this year) as a local date; null when unreadable. */
export function parseReportDate(text: string | undefined, now: Date): Date | null {
  const m = /^(\d{1,2})\/(\d{1,2})(?:\/(\d{4}))?$/.exec(text?.trim() ?? '');
  if (!m) return null;
  const [day, month] = [Number(m[1]), Number(m[2])];
  const year = m[3] ? Number(m[3]) : now.getFullYear();
  const date = new Date(year, month - 1, day);
  if (date.getMonth() !== month - 1 || date.getDate() !== day) return null;
  return date;
}

/** One report a week: allowed once the newest report ends before last Sunday's start. */
export function canGenerateReport(
  newest: Pick<ManagerReport, 'periodEnd'> | null | undefined,
  now: Date = new Date(),
): boolean {
  if (!newest?.periodEnd) return true;
  const end = parseReportDate(newest.periodEnd, now);
  if (!end) return true;
  const sunday = new Date(now.getFullYear(), now.getMonth(), now.getDate());
  sunday.setDate(sunday.getDate() - (sunday.getDay() === 0 ? 7 : sunday.getDay()));
  return end.getTime() < sunday.getTime();
}

const plural = (n: number, word: string) => (n > 1 ? `${word}s` : word);

type Direction = 'up' | 'down' | 'stable';

function direction(weeks: readonly ReportWeek[]): Direction {
  if (weeks.length < 2) return 'stable';
  const diff = (weeks[weeks.length - 1].healthScore ?? 0) - (weeks[0].healthScore ?? 0);
  return diff > 5 ? 'up' : diff < -5 ? 'down' : 'stable';
}

const SITUATION: Record<Direction, string> = {
  up: 'en amélioration',
  down: 'en légère dégradation',
  stable: 'stable',
};

/** "Appréciation globale": the manager's text, or the shorter one of the public page. */
export function reportAssessment(report: ManagerReport, audience: 'manager' | 'public'): string {
  const s = report.summary ?? {};
  const a = s.healthScore ?? 0;
  const dn = s.healthScoreDelta ?? 0;
  const d = signed(dn);
  const p = s.participation ?? 0;
  const alerts = report.alerts ?? [];
  const c = alerts.filter((x) => x.severity === 'critical').length;
  const w = alerts.length - c;
  const h = (report.highlights ?? []).length;
  const pub = audience === 'public';
  if (a >= 75 && dn >= 0 && c === 0) {
    if (pub) {
      return `L'organisation affiche un excellent niveau de bien-être (${a}/100). Participation de ${p}%. Aucune alerte critique. Situation favorable.`;
    }
    let text = `L'organisation affiche un excellent niveau de bien-être avec un score santé de ${a}/100. `;
    text +=
      p >= 70
        ? `La participation de ${p}% témoigne d'un fort engagement des collaborateurs. `
        : `La participation de ${p}% peut encore progresser pour renforcer la fiabilité des données. `;
    if (h > 0) {
      text += `${h} ${plural(h, 'point')} ${plural(h, 'positif')} ${plural(h, 'identifié')} cette période. `;
    }
    return `${text}Aucune alerte critique à signaler. Situation favorable pour poursuivre la dynamique en place.`;
  }
  if (a >= 50) {
    const situation = SITUATION[direction(report.weeklyData ?? [])];
    if (pub) {
      return (
        `Score santé de ${a}/100 (${d} pts) — situation ${situation}. ` +
        (c > 0 ? `${c} alerte(s) critique(s).` : "Pas d'alerte critique.") +
        ` Participation: ${p}%.`
      );
    }
    let text = `Le score santé de ${a}/100 (${d} pts) reflète une situation ${situation}. `;
    text +=
      c > 0
        ? `${c} ${plural(c, 'alerte')} ${plural(c, 'critique')} ${c > 1 ? 'nécessitent' : 'nécessite'} une attention particulière. `
        : "Pas d'alerte critique, mais certains indicateurs méritent une vigilance. ";
    return `${text}Avec ${p}% de participation et ${s.activeMembers ?? 0}/${s.totalMembers ?? 0} collaborateurs actifs, les données sont suffisamment représentatives pour orienter les décisions.`;
  }
  if (pub) {
    return `Attention: score santé de ${a}/100 (${d} pts). ${c} alerte(s) critique(s). Participation: ${p}%. Plan d'action recommandé.`;
  }
  let text = `Attention : le score santé de ${a}/100 (${d} pts) signale une situation préoccupante`;
  if (direction(report.weeklyData ?? []) === 'down') text += ' qui se dégrade';
  text += `. ${c} ${plural(c, 'alerte')} ${plural(c, 'critique')} et ${w} ${plural(w, 'point')} de vigilance ${plural(w, 'identifié')}. `;
  text += `La participation de ${p}% `;
  text +=
    p < 50 ? 'est insuffisante pour garantir la fiabilité des indicateurs. ' : 'reste acceptable. ';
  return `${text}Un plan d'action rapide est recommandé avec des entretiens ciblés sur les services en difficulté.`;
}

/** Average weekly mood with one decimal; "--" without a usable figure. */
export function moodFigure(weeks: readonly ReportWeek[] | undefined): string {
  if (!weeks?.length) return '--';
  const avg = weeks.reduce((sum, w) => sum + (w.moodGlobal ?? 0), 0) / weeks.length;
  return avg === 0 ? '--' : avg.toFixed(1);
}

export interface MatrixRow {
  service: ReportService;
  depth: number;
}

/** Top services by score ascending, each followed by its sub-services in their stored order. */
export function serviceMatrix(services: readonly ReportService[]): MatrixRow[] {
  const byId = new Map(services.map((s) => [s.serviceId, s]));
  const childIds = new Set(services.flatMap((s) => s.childrenIds ?? []));
  const rows: MatrixRow[] = [];
  const seen = new Set<string>();
  const visit = (s: ReportService, depth: number) => {
    if (seen.has(s.serviceId)) return;
    seen.add(s.serviceId);
    rows.push({ service: s, depth });
    for (const id of s.childrenIds ?? []) {
      const child = byId.get(id);
      if (child) visit(child, depth + 1);
    }
  };
  [...services]
    .filter((s) => !childIds.has(s.serviceId))
    .sort((a, b) => a.healthScore - b.healthScore)
    .forEach((s) => visit(s, 0));
  return rows;
}

export type ServiceStatus = { label: string; color: string };

export function serviceStatus(s: ReportService): ServiceStatus {
  if (s.healthScore < 50) return { label: 'À risque', color: '#EF4444' };
  if ((s.alertsCount ?? 0) > 0) return { label: 'Vigilance', color: '#F59E0B' };
  return { label: s.healthScore >= 75 ? 'Excellent' : 'Bon', color: bandColor(s.healthScore) };
}

export function reportRecommendations(
  report: ManagerReport,
): Array<{ title: string; text: string }> {
  const services = report.services ?? [];
  const atRisk = services.filter((s) => s.healthScore < 50);
  if (atRisk.length === 0 && (report.summary?.alertsCount ?? 0) === 0) return [];
  const recs: Array<{ title: string; text: string }> = [];
  if (atRisk.length) {
    recs.push({
      title: 'Services à risque',
      text: `${atRisk.map((s) => s.serviceName).join(', ')} ${atRisk.length > 1 ? 'nécessitent' : 'nécessite'} une attention immédiate (score < 50). Prévoir des entretiens avec les responsables.`,
    });
  }
  const p = report.summary?.participation ?? 0;
  if (p < 60) {
    recs.push({
      title: 'Participation insuffisante',
      text: `${p}% de participation. Lancer une campagne de sensibilisation pour renforcer l'engagement aux check-ins.`,
    });
  }
  const n = services.length - atRisk.length;
  recs.push({
    title: 'Prochaines étapes',
    text: `Planifier un point équipe ciblé sur les services en difficulté. Valoriser les ${n} ${n >= 2 ? 'services' : 'service'} qui performent. Suivre l'évolution au prochain rapport.`,
  });
  return recs;
}

export const SHARE_ALPHABET = 'ABCDEFGHJKLMNPQRSTUVWXYZ23456789';

/** Six characters from the 32-letter alphabet; 256 is a multiple of 32, so bytes map evenly. */
export function generateSharePassword(
  random: (bytes: Uint8Array<ArrayBuffer>) => void = (b) =>
    void globalThis.crypto.getRandomValues(b),
): string {
  const bytes = new Uint8Array(6);
  random(bytes);
  return Array.from(bytes, (b) => SHARE_ALPHABET[b % 32]).join('');
}

export async function sha256Hex(text: string): Promise<string> {
  const digest = await globalThis.crypto.subtle.digest(
    'SHA-256',
    new Uint8Array(new TextEncoder().encode(text)),
  );
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
}
