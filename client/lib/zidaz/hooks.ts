import { useCallback, useEffect, useState } from 'react';

import { useAuth, useRequiredAuth } from '@/lib/auth/auth-provider';
import { getRewardSettings, type RewardSettings } from '@/lib/checkin/org-settings';
import { useOrg } from '@/lib/org/org-provider';

import { type Gift, sendGift, subscribeToAllCompletedGifts, subscribeToGift } from './gifts';
import {
  type LedgerEntry,
  startOfLocalWeek,
  subscribeToAllLedger,
  subscribeToWeeklyCoinChange,
  type Transaction,
  transactionFromLedger,
} from './ledger';
import { subscribeToWallet, transactionFromGift, type Wallet } from './wallet';

/** Values tagged with the org and user they belong to, so a change of either never shows stale data. */
interface Keyed<T> {
  key: string;
  value: T;
}

function sessionKey(orgId: string | null, uid: string | null): string | null {
  return orgId && uid ? `${orgId}/${uid}` : null;
}

/** The rewards the organisation pays now, followed live with its record. */
export function useRewardSettings(): RewardSettings {
  const { org } = useOrg();
  return getRewardSettings(org);
}

/** Net Zidaz movement since Monday 00:00 local time; 0 until known, errors ignored. */
export function useWeeklyCoinChange(): number {
  const { orgId, uid } = useAuth();
  const key = sessionKey(orgId, uid);
  const [state, setState] = useState<Keyed<number> | null>(null);
  useEffect(() => {
    if (!orgId || !uid || !key) return;
    return subscribeToWeeklyCoinChange(
      orgId,
      uid,
      startOfLocalWeek(new Date()),
      (value) => setState({ key, value }),
      () => undefined,
    );
  }, [orgId, uid, key]);
  return state?.key === key ? state.value : 0;
}

/** The live wallet document; `isLoaded` turns true with the first answer (a missing one too). */
export function useWallet(): { isLoaded: boolean; wallet: Wallet | null } {
  const { orgId, uid } = useAuth();
  const key = sessionKey(orgId, uid);
  const [state, setState] = useState<Keyed<Wallet | null> | null>(null);
  useEffect(() => {
    if (!orgId || !uid || !key) return;
    return subscribeToWallet(
      orgId,
      uid,
      (value) => setState({ key, value }),
      (error) => {
        console.error('[wallet] Subscription error:', error);
        setState({ key, value: null });
      },
    );
  }, [orgId, uid, key]);
  const current = state?.key === key ? state : null;
  return { isLoaded: current !== null, wallet: current?.value ?? null };
}

interface TransactionSources {
  ledger: Array<{ id: string; data: LedgerEntry }> | null;
  gifts: Gift[] | null;
}

/**
 * The wallet's history: ledger movements (gift movements excepted) and the
 * user's completed gifts, newest first. A failing source ends loading with
 * what the other delivered.
 */
export function useWalletTransactions(): { isLoading: boolean; transactions: Transaction[] } {
  const { orgId, uid } = useRequiredAuth();
  const key = `${orgId}/${uid}`;
  const [state, setState] = useState<Keyed<TransactionSources> | null>(null);
  useEffect(() => {
    const update = (patch: Partial<TransactionSources>) =>
      setState((s) => ({
        key,
        value: { ...(s?.key === key ? s.value : { ledger: null, gifts: null }), ...patch },
      }));
    const stopLedger = subscribeToAllLedger(
      orgId,
      uid,
      (ledger) => update({ ledger }),
      (error) => {
        console.error('[wallet] Ledger subscription error:', error);
        update({ ledger: [] });
      },
    );
    const stopGifts = subscribeToAllCompletedGifts(
      orgId,
      uid,
      (gifts) => update({ gifts }),
      (error) => {
        console.error('[wallet] Gifts subscription error:', error);
        update({ gifts: [] });
      },
    );
    return () => {
      stopLedger();
      stopGifts();
    };
  }, [orgId, uid, key]);

  const sources = state?.key === key ? state.value : null;
  if (!sources?.ledger || !sources.gifts) return { isLoading: true, transactions: [] };
  return { isLoading: false, transactions: mergeTransactions(sources.ledger, sources.gifts, uid) };
}

export function mergeTransactions(
  ledger: ReadonlyArray<{ id: string; data: LedgerEntry }>,
  gifts: readonly Gift[],
  uid: string,
  now: Date = new Date(),
): Transaction[] {
  const fromLedger = ledger
    .map((e) => transactionFromLedger(e.id, e.data, now))
    .filter((t): t is Transaction => t !== null);
  const seen = new Set<string>();
  const fromGifts: Transaction[] = [];
  for (const gift of gifts) {
    if (seen.has(gift.id) || (gift.senderUid !== uid && gift.receiverUid !== uid)) continue;
    seen.add(gift.id);
    fromGifts.push(transactionFromGift(gift, uid, now));
  }
  return [...fromLedger, ...fromGifts].sort((a, b) => b.date.getTime() - a.date.getTime());
}

export function useSendGift() {
  const { orgId, uid } = useRequiredAuth();
  const [isSending, setIsSending] = useState(false);
  const [error, setError] = useState<Error | null>(null);
  const send = useCallback(
    async (receiverUid: string, amount: number, message: string, isPublic: boolean) => {
      setIsSending(true);
      setError(null);
      try {
        return await sendGift({ orgId, senderUid: uid, receiverUid, amount, message, isPublic });
      } catch (e) {
        const failure = e instanceof Error ? e : new Error(String(e));
        setError(failure);
        throw failure;
      } finally {
        setIsSending(false);
      }
    },
    [orgId, uid],
  );
  const clearError = useCallback(() => setError(null), []);
  return { isSending, error, sendGift: send, clearError };
}

export type GiftOutcome =
  | { state: 'pending' }
  /** No verdict yet after the wait: the backend will still decide, and tell. */
  | { state: 'slow' }
  | { state: 'completed' }
  | { state: 'rejected'; reason: string };

/** How long the dialog waits for the backend's verdict before saying it is slow. */
export const GIFT_VERDICT_WAIT_MS = 15_000;

const REFUSED_WITHOUT_REASON = 'Le gift n’a pas pu être envoyé.';

/**
 * Follows one sent gift until the backend has decided. Null while there is no gift to
 * follow. A verdict arriving after the wait still replaces the "slow" state.
 */
export function useGiftOutcome(giftId: string | null): GiftOutcome | null {
  const { orgId } = useRequiredAuth();
  const [state, setState] = useState<{ giftId: string; outcome: GiftOutcome } | null>(null);
  useEffect(() => {
    if (!giftId) return;
    let decided = false;
    const set = (outcome: GiftOutcome) => setState({ giftId, outcome });
    const timer = setTimeout(() => {
      if (!decided) set({ state: 'slow' });
    }, GIFT_VERDICT_WAIT_MS);
    const stop = subscribeToGift(
      orgId,
      giftId,
      (gift) => {
        if (gift?.status === 'completed') {
          decided = true;
          set({ state: 'completed' });
        } else if (gift?.status === 'rejected') {
          decided = true;
          set({ state: 'rejected', reason: gift.rejectionReason || REFUSED_WITHOUT_REASON });
        }
      },
      (error) => {
        console.error('[gifts] Gift subscription error:', error);
        if (!decided) set({ state: 'slow' });
      },
    );
    return () => {
      clearTimeout(timer);
      stop();
    };
  }, [orgId, giftId]);
  if (!giftId) return null;
  return state?.giftId === giftId ? state.outcome : { state: 'pending' };
}
