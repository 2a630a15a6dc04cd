import { Hourglass, MousePointerClick, Zap } from 'lucide-react';

import { MANAGER_ACTIONS } from '@/components/manager/actions-menu';
import { FlashMoodCreate } from '@/components/manager/flashmood-create';
import { FlashMoodHistory } from '@/components/manager/flashmood-history';
import { ManagerCard, PageHeading } from '@/components/manager/parts';
import { useActionsState } from '@/lib/manager/manager-state';

import { usePageTitle } from './page-title';

/** "/manager/actions": the screen of the action chosen in the left menu. */
export function ActionsPage() {
  usePageTitle('Actions');
  const { activeAction, setActiveAction } = useActionsState();
  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5">
      <PageHeading icon={Zap} title="Actions" />
      {activeAction === null ? (
        <ManagerCard className="flex flex-col items-center py-14 text-center text-slate-500 dark:text-slate-400">
          <MousePointerClick className="size-8" />
          <p className="mt-3">Sélectionnez une action dans le menu à gauche</p>
        </ManagerCard>
      ) : activeAction === 'flashmood-create' ? (
        <FlashMoodCreate onSent={() => setActiveAction('flashmood-history')} />
      ) : activeAction === 'flashmood-history' ? (
        <FlashMoodHistory />
      ) : (
        <LiveGameComingSoon kind={activeAction} />
      )}
    </div>
  );
}

const LIVE_GAMES = {
  blindtest: { title: 'Créer un Blind Test', subtitle: 'Quiz musical en temps réel' },
  quiz: { title: 'Créer un Quiz', subtitle: 'Questions de culture générale' },
} as const;

/** Scheduling live games arrives with the live games themselves. */
function LiveGameComingSoon({ kind }: { kind: 'blindtest' | 'quiz' }) {
  const { title, subtitle } = LIVE_GAMES[kind];
  const color = MANAGER_ACTIONS.find((a) => a.key === kind)?.color ?? '#6366F1';
  return (
    <ManagerCard label={title}>
      <h2 className="text-xl font-bold">{title}</h2>
      <p className="text-sm text-slate-500 dark:text-slate-400">{subtitle}</p>
      <div className="mt-6 flex flex-col items-center rounded-2xl border border-dashed border-slate-300 px-6 py-10 text-center dark:border-night-line">
        <span
          className="flex size-12 items-center justify-center rounded-2xl"
          style={{ backgroundColor: `${color}1f`, color }}
        >
          <Hourglass className="size-6" />
        </span>
        <p className="mt-4 font-bold">Bientôt disponible</p>
        <p className="mt-1 max-w-sm text-sm text-slate-500 dark:text-slate-400">
          La programmation des jeux en direct arrive dans une prochaine version de Tessiv.
        </p>
      </div>
    </ManagerCard>
  );
}
