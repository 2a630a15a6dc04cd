import { Sparkles } from 'lucide-react';
import { useCallback, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';

import { ChallengesTab } from '@/components/challenges/challenges-tab';
import { MoodTab } from '@/components/dashboard/mood-tab';
import { GamesTab } from '@/components/games/games-tab';
import { TabBar } from '@/components/dashboard/tab-bar';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { DASHBOARD_TABS, type DashboardTab, tabFromParam } from '@/lib/dashboard/tabs';
import { markFeatureSeen } from '@/lib/users/user-service';

// Names of the tabs whose contents arrive with their own features.
const TAB_TITLES: Record<string, string> = {
  events: 'Événements',
  games: 'Jeux',
  pronos: 'Pronos',
  concours: 'Challenges',
  challenges: 'Défis',
  teamgifts: 'Cagnottes',
};

function UpcomingTab({ title }: { title: string }) {
  return (
    <section className="flex flex-col items-center rounded-[28px] border border-dashed border-slate-300 bg-white/60 px-8 py-16 text-center dark:border-night-line dark:bg-night-raised/60">
      <span className="flex size-14 items-center justify-center rounded-2xl bg-gradient-to-br from-brand to-accent text-white shadow-lg shadow-brand/30">
        <Sparkles className="size-7" />
      </span>
      <h2 className="mt-5 text-xl font-extrabold">{title}</h2>
      <p className="mt-2 max-w-md text-[15px] text-slate-500 dark:text-slate-400">
        Cette rubrique arrive très bientôt dans Tessiv.
      </p>
    </section>
  );
}

/** "/dashboard": the home screen, one tab per part of the organisation's life. */
export function DashboardPage() {
  const { uid, orgId, user } = useRequiredAuth();
  const [params] = useSearchParams();
  const navigate = useNavigate();
  // The address is the source of truth for the tab; the page only remembers
  // which "new" dots were clicked while it is open.
  const tab = tabFromParam(params.get('tab'));
  const [clicked, setClicked] = useState<ReadonlySet<string>>(new Set());

  const isNew = useCallback(
    (t: DashboardTab) =>
      t.featureKey !== undefined &&
      user.featuresSeen?.[t.featureKey] !== true &&
      !clicked.has(t.featureKey),
    [user.featuresSeen, clicked],
  );

  const select = (t: DashboardTab) => {
    navigate(`/dashboard?tab=${t.key}`, { replace: true, preventScrollReset: true });
    if (t.featureKey && isNew(t)) {
      const key = t.featureKey;
      setClicked((s) => new Set(s).add(key));
      markFeatureSeen(orgId, uid, key).catch((error: unknown) =>
        console.error('[Dashboard] markFeatureSeen failed:', error),
      );
    }
  };

  const greeting = user.pseudo || user.firstName || user.displayName;
  return (
    <div className="flex flex-col gap-6">
      <header className="flex flex-wrap items-end justify-between gap-4">
        <div>
          <p className="text-sm font-semibold text-slate-500 dark:text-slate-400">
            Bonjour {greeting} 👋
          </p>
          <h1 className="text-3xl font-extrabold tracking-tight">Tableau de bord</h1>
        </div>
        <TabBar active={tab} isNew={isNew} onSelect={select} />
      </header>
      {tab === 'mood' ? (
        <MoodTab />
      ) : tab === 'games' ? (
        <GamesTab />
      ) : tab === 'challenges' ? (
        <ChallengesTab />
      ) : (
        <UpcomingTab title={TAB_TITLES[tab] ?? DASHBOARD_TABS[0].label ?? ''} />
      )}
    </div>
  );
}
