// The dashboard's tabs, keyed by the "tab" query parameter.

export type DashboardTabKey =
  'mood' | 'events' | 'games' | 'pronos' | 'concours' | 'challenges' | 'teamgifts';

export interface DashboardTab {
  key: DashboardTabKey;
  /** Null for a tab reached only by its address. */
  label: string | null;
  /** Set for a tab announced with a "new" dot until the user has seen it. */
  featureKey?: string;
}

export const DASHBOARD_TABS: readonly DashboardTab[] = [
  { key: 'mood', label: 'Mood' },
  { key: 'events', label: 'Événements' },
  { key: 'games', label: 'Jeux' },
  { key: 'pronos', label: 'Pronos', featureKey: 'pronos_intro' },
  { key: 'concours', label: 'Challenges', featureKey: 'concours_intro' },
  { key: 'challenges', label: 'Défis' },
  { key: 'teamgifts', label: null },
];

export function tabFromParam(param: string | null): DashboardTabKey {
  return DASHBOARD_TABS.find((t) => t.key === param)?.key ?? 'mood';
}
