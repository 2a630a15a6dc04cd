import { useCallback, useEffect, useRef, useState } from 'react';

import { cn } from '@/components/ui/cn';
import { useAuth } from '@/lib/auth/auth-provider';
import { celebrationReason, celebrationToShow } from '@/lib/zidaz/celebration';
import {
  clearPendingCelebration,
  type PendingCelebration,
  subscribeToWallet,
} from '@/lib/zidaz/wallet';

export const CELEBRATION_SETTLE_MS = 2000;
export const CELEBRATION_SHOW_MS = 4000;
export const CELEBRATION_FADE_MS = 400;

interface Shown {
  amount: number;
  reason: string;
}

/**
 * Watches the wallet for a reward to celebrate. The first snapshot may show
 * one at once; later snapshots count only after a short settling time, so a
 * reward cleared elsewhere a moment ago does not show twice.
 */
export function CelebrationHost() {
  const { orgId, uid } = useAuth();
  const [shown, setShown] = useState<Shown | null>(null);
  const [fading, setFading] = useState(false);
  const showingRef = useRef(false);

  useEffect(() => {
    if (!orgId || !uid) return;
    let first = true;
    let watching = false;
    const settle = setTimeout(() => (watching = true), CELEBRATION_SETTLE_MS);
    const offer = (pending: PendingCelebration | null | undefined) => {
      const reward = celebrationToShow(pending);
      if (!reward || showingRef.current) return;
      showingRef.current = true;
      setFading(false);
      setShown({ amount: reward.amount ?? 0, reason: celebrationReason(reward) });
      clearPendingCelebration(orgId, uid).catch(() => undefined);
    };
    const stop = subscribeToWallet(
      orgId,
      uid,
      (wallet) => {
        if (first) {
          first = false;
          offer(wallet?.pendingCelebration);
        } else if (watching) {
          offer(wallet?.pendingCelebration);
        }
      },
      () => undefined,
    );
    return () => {
      clearTimeout(settle);
      stop();
    };
  }, [orgId, uid]);

  const dismiss = useCallback(() => setFading(true), []);

  useEffect(() => {
    if (!shown) return;
    if (!fading) {
      const timer = setTimeout(() => setFading(true), CELEBRATION_SHOW_MS);
      return () => clearTimeout(timer);
    }
    const timer = setTimeout(() => {
      showingRef.current = false;
      setShown(null);
      setFading(false);
    }, CELEBRATION_FADE_MS);
    return () => clearTimeout(timer);
  }, [shown, fading]);

  if (!shown) return null;
  return <CelebrationLayer shown={shown} fading={fading} onDismiss={dismiss} />;
}

export const CELEBRATION_SOUND = '/sounds/celebration.mp3';
const CELEBRATION_VOLUME = 0.6;

/** Whether the system asks for less motion; the celebration then stays still and silent. */
export function prefersReducedMotion(): boolean {
  return (
    typeof window.matchMedia === 'function' &&
    window.matchMedia('(prefers-reduced-motion: reduce)').matches
  );
}

/** Plays the chime once. A muted system stays silent on its own; a refused playback is no fault. */
function playCelebrationSound(): () => void {
  const audio = new Audio(CELEBRATION_SOUND);
  audio.volume = CELEBRATION_VOLUME;
  try {
    // Browsers refuse sound before the page has had a click; the celebration goes on.
    void Promise.resolve(audio.play()).catch(() => undefined);
  } catch {
    // jsdom and some hosts have no media playback at all.
  }
  return () => audio.pause();
}

const CONFETTI_COLOURS = ['#FFD700', '#FFC107', '#6366F1', '#8B5CF6', '#FFFFFF'];

async function fireConfetti(): Promise<() => void> {
  // Loaded at the first celebration only.
  const { default: confetti } = await import('canvas-confetti');
  const burst = (particleCount: number, spread: number, x: number, y: number) =>
    void confetti({
      particleCount,
      spread,
      origin: { x, y },
      colors: CONFETTI_COLOURS,
      zIndex: 1001,
    });
  burst(80, 70, 0.2, 0.5);
  burst(80, 70, 0.8, 0.5);
  const later = setTimeout(() => burst(60, 120, 0.5, 0.3), 200);
  return () => clearTimeout(later);
}

interface Coin {
  left: number;
  delay: number;
  duration: number;
  size: number;
}

function randomCoins(): Coin[] {
  return Array.from({ length: 12 }, () => ({
    left: Math.random() * 100,
    delay: Math.random() * 1.5,
    duration: 2 + Math.random() * 1.5,
    size: 20 + Math.random() * 16,
  }));
}

const COIN_FALL =
  '@keyframes coin-fall { from { transform: translateY(0) rotate(0deg); opacity: 1 } to { transform: translateY(115vh) rotate(540deg); opacity: 0.9 } }';

function CelebrationLayer({
  shown,
  fading,
  onDismiss,
}: {
  shown: Shown;
  fading: boolean;
  onDismiss: () => void;
}) {
  const [still] = useState(prefersReducedMotion);
  const [coins] = useState(() => (still ? [] : randomCoins()));
  useEffect(() => {
    if (still) return;
    const stopSound = playCelebrationSound();
    let cancel: (() => void) | null = null;
    let ended = false;
    fireConfetti()
      .then((c) => (ended ? c() : (cancel = c)))
      .catch(() => undefined);
    return () => {
      ended = true;
      cancel?.();
      stopSound();
    };
  }, [still]);

  return (
    <div
      role="dialog"
      aria-label="Récompense"
      onClick={onDismiss}
      className={cn(
        'fixed inset-0 z-[1000] flex cursor-pointer flex-col items-center justify-center overflow-hidden bg-slate-950/80 backdrop-blur-sm transition-opacity duration-400',
        fading ? 'opacity-0' : 'animate-fade-in opacity-100',
      )}
    >
      <style>{COIN_FALL}</style>
      {coins.map((coin, i) => (
        <span
          key={i}
          aria-hidden
          className="pointer-events-none absolute -top-12 animate-[coin-fall_linear_forwards] font-extrabold text-amber-400 drop-shadow"
          style={{
            left: `${coin.left}%`,
            fontSize: coin.size,
            animationDelay: `${coin.delay}s`,
            animationDuration: `${coin.duration}s`,
          }}
        >
          ɱ
        </span>
      ))}
      <div className="relative flex flex-col items-center text-center text-white">
        <span className="font-emoji text-7xl">🎉</span>
        <p className="mt-4 text-6xl font-extrabold tracking-tight">
          +{shown.amount} <span className="text-amber-400">ɱ</span>
        </p>
        <p className="mt-3 text-xl font-semibold text-white/90">{shown.reason}</p>
        <p className="mt-8 text-sm text-white/60">Cliquez pour fermer</p>
      </div>
    </div>
  );
}
