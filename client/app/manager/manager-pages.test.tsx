import { fireEvent, render, screen, within } from '@testing-library/react';
import { Tooltip } from 'radix-ui';
import type { ReactNode } from 'react';
import { MemoryRouter } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { KpiLibraryPanel } from '@/components/manager/kpi-library';
import { ActionsMenu } from '@/components/manager/actions-menu';
import {
  ActionsStateProvider,
  KpiBibliProvider,
  ManagerScopeProvider,
} from '@/lib/manager/manager-state';
import type { ManagerWeeklyStats } from '@/lib/manager/stats-types';
import type { TeamDetailRow } from '@/lib/manager/team-details';

import { LivePage } from './live-page';
import { TeamDetailsPage } from './team-details-page';

let weekly: { stats: ManagerWeeklyStats | null; isLoading: boolean; error: unknown };
let rows: TeamDetailRow[];
let role = 'manager';

vi.mock('@/lib/manager/use-manager-stats', () => ({
  useManagerWeeklyStats: () => ({
    ...weekly,
    previousWeekId: '2026-W09',
    currentWeekId: '2026-W10',
    displayedWeekLabel: 'Semaine 9, 2026',
    displayedWeekRange: '23 févr. — 1 mars',
  }),
}));
vi.mock('@/lib/manager/team-details', async (original) => ({
  ...(await original()),
  useTeamPulseDetails: () => ({ data: rows, isLoading: false, error: null, refresh: () => {} }),
}));
vi.mock('@/lib/org/view-mode', () => ({
  useViewMode: () => ({ defaultServiceId: 'prod', allowedServiceIds: ['prod'] }),
}));
vi.mock('@/lib/org/org-provider', () => ({
  useOrg: () => ({
    org: { name: 'Ateliers Lumière' },
    getServiceById: (id: string) => (id === 'prod' ? { id, name: 'Production' } : undefined),
  }),
}));
vi.mock('@/lib/auth/auth-provider', () => ({
  useRequiredAuth: () => ({ uid: 'u1', orgId: 'o1', user: { role } }),
}));

function Manager({ children, at = '/manager/live' }: { children: ReactNode; at?: string }) {
  return (
    <MemoryRouter initialEntries={[at]}>
      <Tooltip.Provider>
        <ManagerScopeProvider>
          <KpiBibliProvider>
            <ActionsStateProvider>
              {children}
              <KpiLibraryPanel width={344} />
            </ActionsStateProvider>
          </KpiBibliProvider>
        </ManagerScopeProvider>
      </Tooltip.Provider>
    </MemoryRouter>
  );
}

const FIGURES: ManagerWeeklyStats = {
  id: 'weekly_prod_2026-W09',
  pulseScore: 49.6,
  pulseDelta: 0,
  pulseLabel: 'Vigilance requise',
  mood: { global: 3, globalTrend: 0, categories: { charge: { average: 2.49, trend: -0.3 } } },
  checkin: { rate: 72, rateTrend: -4, absences: { total: 3, onLeave: 2, sick: 1 } },
  events: { count: 2, totalParticipants: 1 },
  insights: [{ type: 'mood_category_low', severity: 'warning', title: 'Charge en berne' }],
};

beforeEach(() => {
  weekly = { stats: FIGURES, isLoading: false, error: null };
  rows = [];
  role = 'manager';
});

describe('live view', () => {
  it('shows no figure at all for an anonymised week', () => {
    weekly.stats = { id: 'weekly_prod_2026-W09', isAnonymized: true, anonymityThreshold: 7 };
    render(
      <Manager>
        <LivePage />
      </Manager>,
    );
    expect(screen.getByText('Données anonymisées')).toBeInTheDocument();
    expect(screen.getByText('Minimum 7 répondants requis')).toBeInTheDocument();
    expect(screen.queryByText('Pulse Score')).toBeNull();
    expect(screen.queryByText('--')).toBeNull();
  });

  it('rounds the score but judges it unrounded, and words the other figures', () => {
    render(
      <Manager>
        <LivePage />
      </Manager>,
    );
    expect(screen.getByRole('heading', { name: 'Live Hebdo — Production' })).toBeInTheDocument();
    const pulse = screen.getByRole('region', { name: 'Pulse Score' });
    expect(within(pulse).getByText('50')).toBeInTheDocument();
    expect(within(pulse).getByText('⚠ En dessous du seuil médian (50)')).toBeInTheDocument();
    expect(within(pulse).queryByText(/pt vs sem. dernière/)).toBeNull();
    const mood = screen.getByRole('region', { name: 'Mood moyen' });
    expect(within(mood).getByText('vs sem. dernière')).toBeInTheDocument();
    expect(within(mood).getByText('✓')).toBeInTheDocument();
    const participation = screen.getByRole('region', { name: 'Participation' });
    expect(within(participation).getByText('-4.0%')).toBeInTheDocument();
    expect(screen.getByText('3 absents')).toBeInTheDocument();
    expect(screen.queryByText(/en congé/)).toBeNull();
    expect(screen.getByText('2 événements (1 participant)')).toBeInTheDocument();
    expect(screen.getByText('Charge en berne')).toBeInTheDocument();
    expect(screen.getByText('Aucun signal')).toBeInTheDocument();
  });

  it('opens the KPI library on a figure and closes it on the same figure', () => {
    render(
      <Manager>
        <LivePage />
      </Manager>,
    );
    const library = document.querySelector('aside[aria-label="Bibliothèque KPIs"]') as HTMLElement;
    const pulseInfo = within(screen.getByRole('region', { name: 'Pulse Score' })).getByRole(
      'button',
      { name: 'info KPIs' },
    );
    fireEvent.click(pulseInfo);
    expect(library).toHaveAttribute('aria-hidden', 'false');
    expect(within(library).getByText('Score Pulse')).toBeInTheDocument();
    expect(within(library).getByText('50/100')).toBeInTheDocument();
    expect(
      within(library).getByText(
        'Mood (40%) + Participation (30%) + Activité (20%) + Tendance (10%)',
      ),
    ).toBeInTheDocument();
    const moodInfo = within(screen.getByRole('region', { name: 'Mood moyen' })).getByRole(
      'button',
      { name: 'info KPIs' },
    );
    fireEvent.click(moodInfo);
    expect(library).toHaveAttribute('aria-hidden', 'false');
    expect(within(library).getByText('Mood moyen')).toBeInTheDocument();
    expect(within(library).queryByText('Score Pulse')).toBeNull();
    fireEvent.click(moodInfo);
    expect(library).toHaveAttribute('aria-hidden', 'true');
    // The tab at the edge reopens the same cards.
    fireEvent.click(screen.getByRole('button', { name: 'Bibliothèque KPIs' }));
    expect(within(library).getByText('Mood moyen')).toBeInTheDocument();
    expect(library).toHaveAttribute('aria-hidden', 'false');
  });

  it('says so when the statistics cannot be read', () => {
    weekly = { stats: null, isLoading: false, error: new Error('denied') };
    render(
      <Manager>
        <LivePage />
      </Manager>,
    );
    expect(screen.getByText('Erreur de chargement')).toBeInTheDocument();
  });
});

describe('team details', () => {
  const row = (fields: Partial<TeamDetailRow>): TeamDetailRow => ({
    serviceId: 's',
    serviceName: 'S',
    parentId: null,
    level: 0,
    value: null,
    delta: null,
    isAnonymized: false,
    hasNoData: false,
    memberCount: 4,
    managerCount: 0,
    ...fields,
  });

  it('hides an anonymised team behind "***" even when values came with it', () => {
    rows = [
      row({ serviceId: 'a', serviceName: 'Logistique', isAnonymized: true, value: 70 }),
      row({ serviceId: 'b', serviceName: 'Production', value: 64.6, delta: 4 }),
      row({ serviceId: 'c', serviceName: 'Quai', hasNoData: true }),
    ];
    render(
      <Manager at="/manager/team-details?metric=pulse">
        <TeamDetailsPage />
      </Manager>,
    );
    const logistique = screen.getByRole('listitem', { name: 'Logistique' });
    expect(within(logistique).getByText('***')).toBeInTheDocument();
    expect(within(logistique).queryByText(/70/)).toBeNull();
    const production = screen.getByRole('listitem', { name: 'Production' });
    expect(within(production).getByText('65/100')).toBeInTheDocument();
    expect(within(production).getByText('+4.0')).toBeInTheDocument();
    expect(within(screen.getByRole('listitem', { name: 'Quai' })).getByText('--')).toBeDefined();
    expect(screen.getByText('3 équipes')).toBeInTheDocument();
  });

  it('says when the scope holds no team', () => {
    render(
      <Manager at="/manager/team-details?metric=participation">
        <TeamDetailsPage />
      </Manager>,
    );
    expect(screen.getByRole('heading', { name: 'Participation' })).toBeInTheDocument();
    expect(screen.getByText('Aucune équipe dans ce périmètre')).toBeInTheDocument();
  });
});

describe('actions menu', () => {
  it.each([
    ['manager', ['Question FlashMood', 'Historique FlashMood']],
    [
      'admin',
      ['Question FlashMood', 'Historique FlashMood', 'Créer un Blindtest', 'Créer un Quiz'],
    ],
  ])('offers a %s its actions', (who, labels) => {
    role = who;
    render(
      <Manager at="/manager/actions">
        <ActionsMenu />
      </Manager>,
    );
    const items = within(screen.getByRole('navigation', { name: 'Actions' })).getAllByRole(
      'button',
    );
    expect(
      items.map((b) => b.textContent?.split(/Sondage|Résultats|Quiz musical|Questions/)[0]),
    ).toEqual(labels);
  });
});
