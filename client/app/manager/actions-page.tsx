import { MousePointerClick, Zap } from 'lucide-react';

import { LiveGameScheduler } from '@/components/games/live-game-scheduler';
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
        <LiveGameScheduler key={activeAction} kind={activeAction} />
      )}
    </div>
  );
}
