import { Activity, Hourglass } from 'lucide-react';
import { useEffect, useState } from 'react';

import { Placeholder } from '@/components/checkin/placeholders';
import {
  ActionsCard,
  Card,
  LevelLadder,
  RegularityCard,
  ScoreCard,
} from '@/components/pulse/pulse-cards';
import { SendGiftDialog } from '@/components/zidaz';
import { useMyPulse } from '@/lib/pulse/use-my-pulse';

const PAGE_TITLE = 'Mon Pulse';

/** "/pulse": the engagement score the backend computes each night. */
export function PulsePage() {
  const { isLoading, snapshot } = useMyPulse();
  const [giftOpen, setGiftOpen] = useState(false);

  useEffect(() => {
    const previous = document.title;
    document.title = PAGE_TITLE;
    return () => {
      document.title = previous;
    };
  }, []);

  return (
    <div className="mx-auto flex max-w-3xl flex-col gap-5">
      <header className="mb-3 flex items-center gap-4">
        <div className="flex size-12 items-center justify-center rounded-2xl bg-gradient-to-br from-brand to-accent text-white shadow-lg shadow-brand/30">
          <Activity className="size-6" />
        </div>
        <h1 className="text-3xl font-extrabold tracking-tight">{PAGE_TITLE}</h1>
      </header>
      {isLoading ? (
        <div role="status" aria-label="Chargement" className="flex flex-col gap-5">
          <Placeholder className="h-52" />
          <Placeholder className="h-72" />
          <Placeholder className="h-48" />
        </div>
      ) : !snapshot ? (
        <Card className="flex flex-col items-center py-14 text-center">
          <span className="flex size-14 items-center justify-center rounded-2xl bg-brand/10 text-brand">
            <Hourglass className="size-7" />
          </span>
          <h2 className="mt-5 text-xl font-bold">Pulse en préparation</h2>
          <p className="mt-2 max-w-md text-[15px] text-slate-500 dark:text-slate-400">
            Ton score d'engagement sera calculé cette nuit. Reviens demain matin pour découvrir ton
            premier Pulse.
          </p>
        </Card>
      ) : (
        <>
          <ScoreCard snapshot={snapshot} />
          {snapshot.regularityGate && <RegularityCard snapshot={snapshot} />}
          <LevelLadder snapshot={snapshot} />
          <ActionsCard onGift={() => setGiftOpen(true)} />
        </>
      )}
      <SendGiftDialog open={giftOpen} onOpenChange={setGiftOpen} />
    </div>
  );
}
