import { useState } from 'react';

import { Button } from '@/components/ui/button';
import { Spinner } from '@/components/ui/spinner';

/** The administrator's manual start, open once two players are in the lobby. */
export function AdminStartButton({
  playerCount,
  onStart,
}: {
  playerCount: number;
  onStart: () => Promise<void>;
}) {
  const [busy, setBusy] = useState(false);
  const enough = playerCount >= 2;
  const start = async () => {
    setBusy(true);
    try {
      await onStart();
    } catch (error) {
      console.error('[BlindTest] Start failed:', error);
    } finally {
      setBusy(false);
    }
  };
  return (
    <Button size="lg" className="w-full" disabled={!enough || busy} onClick={start}>
      {busy && <Spinner className="size-4" />}
      {enough ? 'Lancer la partie' : `En attente (${playerCount}/2 joueurs)`}
    </Button>
  );
}
