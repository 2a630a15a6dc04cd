import { BellRing, Check } from 'lucide-react';
import { useState } from 'react';

import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { flashMoodReminderErrorMessage, remindFlashMood } from '@/lib/manager/flashmood-reminder';

/** "Relancer · {n} en attente": one reminder to those who have not answered yet. */
export function FlashMoodReminderButton({
  flashMoodId,
  pending,
}: {
  flashMoodId: string;
  pending: number;
}) {
  const { orgId } = useRequiredAuth();
  const [state, setState] = useState<'idle' | 'sending' | 'sent'>('idle');
  const [error, setError] = useState<string | null>(null);

  const remind = async () => {
    setState('sending');
    setError(null);
    try {
      await remindFlashMood(orgId, flashMoodId);
      setState('sent');
    } catch (e) {
      console.error('[flashmood] Reminder failed:', e);
      setError(flashMoodReminderErrorMessage(e));
      setState('idle');
    }
  };

  return (
    <div className="flex flex-col gap-1">
      <button
        type="button"
        disabled={state !== 'idle'}
        onClick={remind}
        className="inline-flex h-9 w-fit items-center gap-2 rounded-xl border border-amber-400/60 bg-amber-500/10 px-3 text-sm font-semibold text-amber-700 transition hover:bg-amber-500/20 disabled:cursor-default disabled:opacity-70 dark:text-amber-300"
      >
        {state === 'sent' ? <Check className="size-4" /> : <BellRing className="size-4" />}
        {state === 'sent' ? 'Relance envoyée' : `Relancer · ${pending} en attente`}
      </button>
      {error && (
        <p role="alert" className="text-xs text-red-600 dark:text-red-400">
          {error}
        </p>
      )}
    </div>
  );
}
