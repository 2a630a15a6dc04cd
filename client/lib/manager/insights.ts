// Ranking, de-duplication and classing of the signals the backend attaches to
// each service's weekly statistics.
import type { Service } from '@/lib/org/types';

import type { InsightSeverity, ManagerInsight, ManagerWeeklyStats } from './stats-types';

export interface EnrichedInsight extends ManagerInsight {
  serviceId: string;
  serviceName: string;
  impactedCount?: number;
  period: NonNullable<ManagerInsight['period']>;
  priorityScore: number;
}

const SEVERITY_BASE: Record<InsightSeverity, number> = {
  critical: 40,
  warning: 25,
  info: 10,
  success: 5,
};

export function priorityScore(
  insight: Pick<ManagerInsight, 'severity' | 'delta'> & {
    impactedCount?: number;
    period?: ManagerInsight['period'];
  },
): number {
  let score = SEVERITY_BASE[insight.severity] ?? 0;
  if (typeof insight.delta === 'number' && insight.delta < 0) {
    score += Math.min(2 * Math.abs(insight.delta), 20);
  }
  if (typeof insight.impactedCount === 'number') {
    score += Math.min(0.5 * insight.impactedCount, 15);
  }
  if (insight.period === '4weeks') score += 10;
  else if (insight.period === 'historical') score += 15;
  return Math.min(100, Math.round(score));
}

/** The insights of one service's weekly document; anonymised or missing documents give none. */
export function enrichInsights(
  serviceId: string,
  serviceName: string | undefined,
  stats: ManagerWeeklyStats | null,
): EnrichedInsight[] {
  if (!stats || stats.isAnonymized) return [];
  return (stats.insights ?? []).map((insight) => {
    const base = {
      ...insight,
      serviceId,
      serviceName: serviceName ?? 'Service',
      impactedCount: stats.memberCount,
      period: insight.period ?? 'week',
    };
    return { ...base, priorityScore: priorityScore(base) };
  });
}

/**
 * The most specific team keeps a signal: a service's insight goes when a
 * descendant reached through services that carry insights has the same type
 * and severity. A team whose mood dimension is low drops its mood decline.
 */
export function dedupeInsights(
  insights: readonly EnrichedInsight[],
  services: readonly Pick<Service, 'id' | 'parentId'>[],
): EnrichedInsight[] {
  const byService = new Map<string, EnrichedInsight[]>();
  for (const i of insights) {
    const list = byService.get(i.serviceId) ?? [];
    list.push(i);
    byService.set(i.serviceId, list);
  }
  const carryingChildren = new Map<string, string[]>();
  for (const s of services) {
    if (!s.parentId || !byService.has(s.id) || !byService.has(s.parentId)) continue;
    const list = carryingChildren.get(s.parentId) ?? [];
    list.push(s.id);
    carryingChildren.set(s.parentId, list);
  }
  const descendantKeys = new Map<string, Set<string>>();
  const keysBelow = (id: string, seen: Set<string>): Set<string> => {
    const known = descendantKeys.get(id);
    if (known) return known;
    const keys = new Set<string>();
    for (const child of carryingChildren.get(id) ?? []) {
      if (seen.has(child)) continue;
      seen.add(child);
      for (const i of byService.get(child) ?? []) keys.add(`${i.type}|${i.severity}`);
      for (const k of keysBelow(child, seen)) keys.add(k);
    }
    descendantKeys.set(id, keys);
    return keys;
  };
  return insights.filter((i) => {
    if (keysBelow(i.serviceId, new Set([i.serviceId])).has(`${i.type}|${i.severity}`)) {
      return false;
    }
    if (i.type === 'mood_decline') {
      return !(byService.get(i.serviceId) ?? []).some((o) => o.type === 'mood_category_low');
    }
    return true;
  });
}

export function rankInsights(insights: readonly EnrichedInsight[]): EnrichedInsight[] {
  return [...insights].sort((a, b) => b.priorityScore - a.priorityScore);
}

export type DurationClass = 'punctual' | 'recurring' | 'chronic';

export function durationClass(weeksAffected: number | undefined): DurationClass {
  if (weeksAffected === undefined || weeksAffected <= 1) return 'punctual';
  return weeksAffected <= 3 ? 'recurring' : 'chronic';
}

export const DURATION_COLORS: Record<DurationClass, string> = {
  punctual: '#6B7280',
  recurring: '#F59E0B',
  chronic: '#EF4444',
};

export function durationChipText(weeksAffected: number | undefined): string {
  const n = weeksAffected ?? 1;
  if (n <= 1) return 'cette semaine';
  if (n === 2) return '2e semaine consécutive';
  if (n === 3) return '3e semaine consécutive';
  return `depuis ${n} semaines`;
}

export type AlertLevel = 'urgent' | 'action' | 'watch' | 'info';

export function alertLevel(
  insight: Pick<ManagerInsight, 'severity' | 'weeksAffected'>,
): AlertLevel {
  const duration = durationClass(insight.weeksAffected);
  if (insight.severity === 'critical') return duration === 'punctual' ? 'action' : 'urgent';
  if (insight.severity === 'warning') {
    return duration === 'chronic' ? 'action' : duration === 'recurring' ? 'watch' : 'info';
  }
  return 'info';
}

export const ALERT_LEVELS: Record<AlertLevel, { label: string; color: string; rank: number }> = {
  urgent: { label: 'Urgence', color: '#EF4444', rank: 0 },
  action: { label: 'À traiter', color: '#F59E0B', rank: 1 },
  watch: { label: 'À surveiller', color: '#6366F1', rank: 2 },
  info: { label: 'À observer', color: '#6B7280', rank: 3 },
};

export function isActionable(insight: Pick<ManagerInsight, 'severity'>): boolean {
  return insight.severity === 'critical' || insight.severity === 'warning';
}

/** "2 Urgences · 1 À traiter"; a one-week warning is "info" and is not counted. */
export function summaryBarText(insights: readonly EnrichedInsight[]): string {
  const counts = { urgent: 0, action: 0, watch: 0 };
  for (const i of insights.filter(isActionable)) {
    const level = alertLevel(i);
    if (level !== 'info') counts[level] += 1;
  }
  const parts: string[] = [];
  if (counts.urgent) parts.push(`${counts.urgent} Urgence${counts.urgent >= 2 ? 's' : ''}`);
  if (counts.action) parts.push(`${counts.action} À traiter`);
  if (counts.watch) parts.push(`${counts.watch} À surveiller`);
  return parts.length ? parts.join(' · ') : 'Aucune alerte — Tout va bien !';
}

/** Per service: red when it has a critical insight, amber when it has a warning. */
export function alertDots(insights: readonly EnrichedInsight[]): Map<string, 'red' | 'amber'> {
  const dots = new Map<string, 'red' | 'amber'>();
  for (const i of insights) {
    if (i.severity === 'critical') dots.set(i.serviceId, 'red');
    else if (i.severity === 'warning' && !dots.has(i.serviceId)) dots.set(i.serviceId, 'amber');
  }
  return dots;
}

/** The services to read: every allowed one for Global; else the scope and its descendants. */
export function servicesToRead(
  scope: string | null,
  services: readonly Pick<Service, 'id' | 'parentId'>[],
  allowed: readonly string[],
): string[] {
  if (scope === null) return [...allowed];
  const ok = new Set(allowed);
  const result = [scope];
  const queue = [scope];
  while (queue.length) {
    const parent = queue.shift();
    for (const s of services) {
      if (s.parentId === parent && !result.includes(s.id)) {
        queue.push(s.id);
        if (ok.has(s.id)) result.push(s.id);
      }
    }
  }
  return result;
}
