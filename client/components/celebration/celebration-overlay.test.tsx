import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Wallet } from '@/lib/zidaz/wallet';

import { CELEBRATION_SOUND, CelebrationHost } from './celebration-overlay';

const wallet = vi.hoisted(() => ({
  push: (_w: Wallet | null) => undefined as void,
  clear: vi.fn(async () => undefined),
}));

const confetti = vi.hoisted(() => vi.fn());
vi.mock('canvas-confetti', () => ({ default: confetti }));
vi.mock('@/lib/auth/auth-provider', () => ({ useAuth: () => ({ orgId: 'o1', uid: 'u1' }) }));
vi.mock('@/lib/zidaz/wallet', () => ({
  subscribeToWallet: (_o: string, _u: string, onData: (w: Wallet | null) => void) => {
    wallet.push = onData;
    return () => undefined;
  },
  clearPendingCelebration: wallet.clear,
}));

const reward = (amount?: number) => ({
  pendingCelebration: { amount, sources: ['checkin'] },
});

describe('reward celebration', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    wallet.clear.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  it('shows the first snapshot at once, clears it, and fades out after 4 s', async () => {
    render(<CelebrationHost />);
    act(() => wallet.push(reward(80)));
    expect(screen.getByText('Check-in hebdomadaire')).toBeInTheDocument();
    expect(screen.getByText(/\+80/)).toBeInTheDocument();
    expect(wallet.clear).toHaveBeenCalledWith('o1', 'u1');
    await act(() => vi.advanceTimersByTimeAsync(4000));
    expect(screen.getByRole('dialog')).toHaveClass('opacity-0');
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.queryByText('Check-in hebdomadaire')).toBeNull();
  });

  it('shows nothing and clears nothing for an amount of 0 or none', () => {
    render(<CelebrationHost />);
    act(() => wallet.push(reward(0)));
    act(() => vi.advanceTimersByTime(2500));
    act(() => wallet.push(reward(undefined)));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(wallet.clear).not.toHaveBeenCalled();
  });

  it('ignores snapshots of the first 2 s, then celebrates; a click closes it', async () => {
    render(<CelebrationHost />);
    act(() => wallet.push(null));
    act(() => wallet.push(reward(20)));
    expect(screen.queryByRole('dialog')).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(2000));
    act(() => wallet.push(reward(25)));
    expect(screen.getByText(/\+25/)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('dialog'));
    await act(() => vi.advanceTimersByTimeAsync(400));
    expect(screen.queryByRole('dialog')).toBeNull();
    expect(wallet.clear).toHaveBeenCalledTimes(1);
  });

  describe('sound and motion', () => {
    const played: string[] = [];
    let reduced = false;
    beforeEach(() => {
      played.length = 0;
      confetti.mockClear();
      vi.stubGlobal(
        'Audio',
        class {
          volume = 1;
          constructor(private readonly src: string) {}
          play() {
            played.push(this.src);
            return Promise.resolve();
          }
          pause() {}
        },
      );
      vi.stubGlobal('matchMedia', (query: string) => ({
        matches: reduced && query === '(prefers-reduced-motion: reduce)',
      }));
    });
    afterEach(() => vi.unstubAllGlobals());

    it('plays the chime with the confetti and falling coins', async () => {
      reduced = false;
      render(<CelebrationHost />);
      await act(async () => wallet.push(reward(80)));
      expect(played).toEqual([CELEBRATION_SOUND]);
      expect(confetti).toHaveBeenCalled();
      expect(screen.getByRole('dialog').querySelectorAll('[aria-hidden]').length).toBeGreaterThan(
        0,
      );
    });

    it('stays still and silent when the system asks for less motion, and still shows the reward', async () => {
      reduced = true;
      render(<CelebrationHost />);
      await act(async () => wallet.push(reward(80)));
      expect(screen.getByText('Check-in hebdomadaire')).toBeInTheDocument();
      expect(played).toEqual([]);
      expect(confetti).not.toHaveBeenCalled();
      expect(screen.getByRole('dialog').querySelectorAll('[aria-hidden]')).toHaveLength(0);
    });
  });
});
