// The statistics documents the backend writes per scope. An anonymised
// document carries no figures at all, so every figure is optional.
import type { CategoryKey } from '@/lib/checkin/dimensions';

export type InsightSeverity = 'critical' | 'warning' | 'info' | 'success';

export interface ManagerInsight {
  type: string;
  severity: InsightSeverity;
  title?: string;
  description?: string;
  value?: number;
  delta?: number;
  weeksAffected?: number;
  period?: 'week' | '4weeks' | 'historical';
  suggestedActions?: string[];
}

export interface CategoryStat {
  average?: number;
  trend?: number;
}

export interface ManagerWeeklyStats {
  id: string;
  isAnonymized?: boolean;
  anonymityThreshold?: number;
  memberCount?: number;
  pulseScore?: number | null;
  pulseDelta?: number | null;
  pulseLabel?: string;
  mood?: {
    global?: number | null;
    globalTrend?: number | null;
    categories?: Partial<Record<CategoryKey, CategoryStat>> & Record<string, CategoryStat>;
  };
  checkin?: {
    rate?: number | null;
    rateTrend?: number | null;
    respondentCount?: number;
    absences?: { total?: number; onLeave?: number; sick?: number };
    weeklyHistory?: Array<{ weekId: string; rate: number }>;
  };
  events?: { count?: number; totalParticipants?: number };
  games?: { count?: number; totalParticipants?: number };
  challenges?: { count?: number; uniquePlayers?: number };
  insights?: ManagerInsight[];
}

export interface ManagerPulse {
  id: string;
  pulseScore?: number | null;
  pulseDelta?: number | null;
  mood?: { global?: number | null; trend?: number | null };
  checkin?: { rate?: number | null; trend?: number | null };
  memberCount?: number;
  isAnonymized?: boolean;
  hasNoData?: boolean;
  kpis?: {
    healthScore?: number | null;
    moodNormalized?: number | null;
    stability?: number | null;
    participation?: number | null;
    gpi?: number | null;
    engagement?: number | null;
    cohesion?: number | null;
    trend?: number | null;
  };
  kpisWindow?: { startWeek?: string; endWeek?: string };
}

export interface HistoryPoint {
  weekId?: string;
  monthId?: string;
  value: number | null;
}

export interface ManagerAnalytics {
  id: string;
  serviceId?: string | null;
  pulseHistory?: HistoryPoint[];
  moodHistory?: HistoryPoint[];
  checkinHistory?: HistoryPoint[];
  eventsHistory?: HistoryPoint[];
  gamesHistory?: HistoryPoint[];
  serviceParticipation?: Array<{
    serviceId: string;
    serviceName: string;
    rate: number;
    respondents: number;
    eligibleUsers: number;
  }>;
  currentWeek?: Record<string, unknown>;
  currentMonth?: Record<string, unknown>;
}

/** The threshold the backend applied; 5 when the document does not say. */
export const DEFAULT_ANONYMITY_THRESHOLD = 5;

export function anonymityThresholdOf(doc: { anonymityThreshold?: number } | null): number {
  const t = doc?.anonymityThreshold;
  return typeof t === 'number' && Number.isFinite(t) ? t : DEFAULT_ANONYMITY_THRESHOLD;
}
