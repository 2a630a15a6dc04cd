import { Sparkles } from 'lucide-react';
import { useLocation } from 'react-router';

// French names of the screens that later work fills in.
const PAGE_TITLES: Record<string, string> = {
  '/report': 'Rapport partagé',
  '/dashboard': 'Tableau de bord',
  '/checkin': 'Check-in hebdomadaire',
  '/history': 'Historique',
  '/pulse': 'Mon pulse',
  '/zeziziza': 'Mur des moods',
  '/notifications': 'Notifications',
  '/account': 'Mon compte',
  '/wallet': 'Mon portefeuille',
  '/teamgift': 'Cagnotte',
  '/create-teamgift': 'Nouvelle cagnotte',
  '/event': 'Événement',
  '/create-event': 'Nouvel événement',
  '/create-challenge': 'Nouveau défi',
  '/game': 'Jeu en direct',
  '/game/play': 'Partie en cours',
  '/pronos/competition': 'Compétition de pronos',
  '/concours/vote': 'Vote du concours',
  '/concours/detail': 'Concours',
  '/manager/live': 'Vue en direct',
  '/manager/team-details': "Détails de l'équipe",
  '/manager/tendances': 'Tendances',
  '/manager/insights': 'Insights',
  '/manager/actions': 'Actions',
  '/manager/ai': 'Analyse IA',
  '/manager/rapports': 'Rapports',
};

export function pageTitle(pathname: string): string {
  return PAGE_TITLES[pathname.replace(/\/+$/, '')] ?? 'Tessiv';
}

/** A screen that exists in the route map and arrives in a later version. */
export function PlaceholderPage() {
  const { pathname } = useLocation();
  return (
    <section className="mx-auto flex max-w-2xl flex-col items-center rounded-3xl border border-dashed border-slate-300 bg-white/60 px-8 py-16 text-center dark:border-night-line dark:bg-night-raised/60">
      <div className="flex size-14 items-center justify-center rounded-2xl bg-gradient-to-br from-brand to-accent text-white shadow-lg shadow-brand/30">
        <Sparkles className="size-7" />
      </div>
      <h1 className="mt-6 text-2xl font-extrabold tracking-tight">{pageTitle(pathname)}</h1>
      <p className="mt-2 max-w-md text-[15px] text-slate-500 dark:text-slate-400">
        Cette page arrive très bientôt dans Tessiv. Merci de votre patience !
      </p>
    </section>
  );
}
