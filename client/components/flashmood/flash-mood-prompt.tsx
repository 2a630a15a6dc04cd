import { Coins, Star, Zap } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { cn } from '@/components/ui/cn';
import {
  type FlashMood,
  type FlashMoodAnswer,
  submitFlashMoodResponse,
} from '@/lib/flashmood/flashmood-service';
import { useRewardSettings } from '@/lib/zidaz/hooks';

const THANKS_BAR_MS = 1600;
const THANKS_VISIBLE_MS = 2200;

const YES_NO: ReadonlyArray<{ label: string; answer: FlashMoodAnswer }> = [
  { label: 'Oui', answer: 'yes' },
  { label: 'Non', answer: 'no' },
  { label: 'Sans avis', answer: 'no_opinion' },
];
const RATINGS: readonly FlashMoodAnswer[] = [1, 2, 3, 4, 5];

interface FlashMoodPromptProps {
  orgId: string;
  uid: string;
  serviceId?: string;
  flashMood: FlashMood;
  /**
   * True from the moment an answer is chosen until the thank-you has ended (or
   * the answer failed): the screen must stay while the backend counts the
   * answer, even though this flash mood is then no longer pending.
   */
  onHold?: (hold: boolean) => void;
  /** The thank-you has ended: this flash mood is answered. */
  onDone?: () => void;
}

/** The answer screen of a flash mood: one tap answers, then a short thank-you. */
export function FlashMoodPrompt({
  orgId,
  uid,
  serviceId,
  flashMood,
  onHold,
  onDone,
}: FlashMoodPromptProps) {
  const reward = useRewardSettings().flashMoodReward;
  const [chosen, setChosen] = useState<FlashMoodAnswer | null>(null);
  const [phase, setPhase] = useState<'question' | 'thanks' | 'done'>('question');
  const [barFull, setBarFull] = useState(false);
  // The thank-you's timer must not restart when the parent passes a new callback.
  const holdRef = useRef(onHold);
  const doneRef = useRef(onDone);
  useEffect(() => {
    holdRef.current = onHold;
    doneRef.current = onDone;
  });

  useEffect(() => {
    if (phase !== 'thanks') return;
    const frame = requestAnimationFrame(() => setBarFull(true));
    const timer = setTimeout(() => {
      setPhase('done');
      doneRef.current?.();
      holdRef.current?.(false);
    }, THANKS_VISIBLE_MS);
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [phase]);

  if (phase === 'done') return null;
  if (phase === 'thanks') {
    return (
      <div className="flex flex-col items-center py-4 text-center" role="status">
        <span className="flex size-14 items-center justify-center rounded-2xl bg-amber-400/20 text-amber-300">
          <Coins className="size-7" />
        </span>
        <p className="mt-4 text-3xl font-extrabold">Merci !</p>
        {reward > 0 && (
          <>
            <p className="mt-1 text-lg font-bold text-amber-300">+{reward} Zidaz</p>
            <p className="text-sm text-white/60">Récompense FlashMood</p>
          </>
        )}
        <div className="mt-5 h-1.5 w-56 overflow-hidden rounded-full bg-white/10">
          <div
            className="h-full rounded-full bg-gradient-to-r from-amber-300 to-pink-400"
            style={{
              width: barFull ? '100%' : '0%',
              transition: `width ${THANKS_BAR_MS}ms linear`,
            }}
          />
        </div>
      </div>
    );
  }

  const answer = async (value: FlashMoodAnswer) => {
    setChosen(value);
    onHold?.(true);
    try {
      await submitFlashMoodResponse(orgId, flashMood.id, uid, value, serviceId);
      setPhase('thanks');
    } catch {
      setChosen(null);
      onHold?.(false);
    }
  };
  const busy = chosen !== null;

  return (
    <div>
      <div className="flex flex-wrap items-center justify-between gap-3">
        <div className="flex items-center gap-2.5">
          <span className="flex size-9 items-center justify-center rounded-xl bg-pink-500/20 text-pink-300">
            <Zap className="size-5" />
          </span>
          <span className="text-sm font-extrabold uppercase tracking-wider text-pink-300">
            FlashMood
          </span>
          {flashMood.createdByName && (
            <span className="text-sm text-white/60">{flashMood.createdByName}</span>
          )}
        </div>
        {reward > 0 && (
          <span className="inline-flex items-center gap-1 rounded-full bg-amber-400/15 px-3 py-1 text-sm font-bold text-amber-300">
            <span>+{reward}</span>
            <span>ɱ</span>
            <span className="font-medium text-amber-200/80">en répondant</span>
          </span>
        )}
      </div>
      <h2 className="mt-5 text-2xl font-extrabold leading-snug">{flashMood.question}</h2>
      {flashMood.questionType === 'rating' ? (
        <>
          <p className="mt-2 text-sm text-white/60">Donnez une note de 1 à 5</p>
          <div className="mt-5 grid grid-cols-5 gap-3">
            {RATINGS.map((value) => (
              <AnswerButton
                key={value}
                selected={chosen === value}
                disabled={busy}
                onClick={() => void answer(value)}
              >
                <Star className="size-4 fill-amber-300 text-amber-300" /> {value}
              </AnswerButton>
            ))}
          </div>
        </>
      ) : (
        <div className="mt-6 grid grid-cols-3 gap-3">
          {YES_NO.map(({ label, answer: value }) => (
            <AnswerButton
              key={label}
              selected={chosen === value}
              disabled={busy}
              onClick={() => void answer(value)}
            >
              {label}
            </AnswerButton>
          ))}
        </div>
      )}
    </div>
  );
}

function AnswerButton({
  selected,
  disabled,
  onClick,
  children,
}: {
  selected: boolean;
  disabled: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      disabled={disabled}
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        'flex h-12 items-center justify-center gap-1.5 rounded-2xl border text-base font-bold transition disabled:cursor-not-allowed',
        selected
          ? 'border-pink-300 bg-pink-400/25 text-white'
          : 'border-white/15 bg-white/5 text-white hover:border-white/30 hover:bg-white/10 disabled:opacity-50',
      )}
    >
      {children}
    </button>
  );
}
