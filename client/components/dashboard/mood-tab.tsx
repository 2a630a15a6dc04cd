import { ArrowRight, HeartPulse } from 'lucide-react';
import { type ReactNode, useCallback, useState } from 'react';
import { useNavigate } from 'react-router';

import { Placeholder } from '@/components/checkin/placeholders';
import { FlashMoodPrompt } from '@/components/flashmood/flash-mood-prompt';
import { Button } from '@/components/ui/button';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useCheckinHistory, useCheckinStatus } from '@/lib/checkin/checkin-hooks';
import type { CategoryKey } from '@/lib/checkin/dimensions';
import type { FlashMood } from '@/lib/flashmood/flashmood-service';
import { usePendingFlashMood } from '@/lib/flashmood/pending-flash-mood';

import { MoodOverview } from './mood-overview';

function DarkBox({ children }: { children: ReactNode }) {
  return (
    <section className="relative overflow-hidden rounded-[28px] bg-gradient-to-br from-slate-900 via-indigo-950 to-violet-950 p-8 text-white shadow-xl shadow-indigo-950/20 dark:from-[#151a36] dark:via-[#1b1645] dark:to-[#2a1450] dark:ring-1 dark:ring-white/10">
      <div className="pointer-events-none absolute -top-24 -right-16 size-72 rounded-full bg-pink-500/20 blur-3xl" />
      <div className="pointer-events-none absolute -bottom-28 -left-10 size-72 rounded-full bg-indigo-500/25 blur-3xl" />
      <div className="relative">{children}</div>
    </section>
  );
}

function CheckinCall() {
  const navigate = useNavigate();
  return (
    <DarkBox>
      <div className="flex items-center gap-6">
        <span className="flex size-16 shrink-0 items-center justify-center rounded-2xl bg-white/10 text-pink-300">
          <HeartPulse className="size-8" />
        </span>
        <div className="flex-1">
          <h2 className="text-2xl font-extrabold">Check-in de la semaine</h2>
          <p className="mt-1 text-white/70">Donnez votre ressenti pour cette semaine</p>
        </div>
        <Button size="lg" onClick={() => navigate('/checkin')}>
          Répondre <ArrowRight className="size-4" />
        </Button>
      </div>
    </DarkBox>
  );
}

/** The "Mood" tab: the check-in call, else a pending flash mood, else the user's mood overview. */
export function MoodTab() {
  const { uid, orgId, user } = useRequiredAuth();
  const status = useCheckinStatus();
  const year = useCheckinHistory(52);
  const recent = useCheckinHistory(24);
  const { pending } = usePendingFlashMood();
  const [selected, setSelected] = useState<CategoryKey | null>(null);
  // An answered flash mood keeps its place through the thank-you, even though
  // the choice may already have moved on once the backend counted the answer.
  const [held, setHeld] = useState<FlashMood | null>(null);
  // Answered here: never offered again on this page, even before the backend's
  // counters move the live list (the box would otherwise stay empty).
  const [answered, setAnswered] = useState<ReadonlySet<string>>(new Set());
  const stillPending = pending && !answered.has(pending.id) ? pending : null;
  const shown = held ?? stillPending;
  const hold = useCallback((on: boolean) => setHeld(on ? shown : null), [shown]);

  if (status.isLoading) return <Placeholder className="h-64" />;
  if (status.canCheckin && !status.hasCheckedInThisWeek) return <CheckinCall />;
  if (status.hasCheckedInThisWeek && shown) {
    return (
      <DarkBox>
        <FlashMoodPrompt
          key={shown.id}
          orgId={orgId}
          uid={uid}
          serviceId={user.primaryServiceId}
          flashMood={shown}
          onHold={hold}
          onDone={() => setAnswered((ids) => new Set(ids).add(shown.id))}
        />
      </DarkBox>
    );
  }
  if (year.isLoading || recent.isLoading) {
    return (
      <div role="status" aria-label="Chargement" className="flex flex-col gap-5">
        <Placeholder className="h-80" />
        <Placeholder className="h-32" />
      </div>
    );
  }
  return (
    <MoodOverview
      yearCheckins={year.checkins}
      recentCheckins={recent.checkins}
      selected={selected}
      onSelect={setSelected}
      showCheckinButton={!status.hasCheckedInThisWeek && status.isCheckinDay}
    />
  );
}
