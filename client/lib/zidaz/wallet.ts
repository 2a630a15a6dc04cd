// The wallet document and the wallet screen's view of it: gifts become
// transactions beside the ledger's, and a pending reward waits to be celebrated.
import { COLLECTIONS } from '@/lib/backend';
import { type DataAccess, dataAccess } from '@/lib/checkin/backend-data';
import { patchDoc } from '@/lib/data/documents';
import { toDateOrNull } from '@/lib/time-values';

import type { Gift } from './gifts';
import type { Transaction, TransactionKind } from './ledger';

export interface PendingCelebration {
  amount?: number;
  sources?: string[];
  details?: string | null;
}

export interface Wallet {
  balance?: number;
  giftsToday?: number;
  lastGiftDate?: string;
  pendingCelebration?: PendingCelebration | null;
}

const walletPath = (orgId: string, uid: string) => `${COLLECTIONS.wallets(orgId)}/${uid}`;

export function subscribeToWallet(
  orgId: string,
  uid: string,
  onData: (wallet: Wallet | null) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchDocument(
    walletPath(orgId, uid),
    (doc) => onData(doc ? (doc.data as Wallet) : null),
    onError,
  );
}

export function clearPendingCelebration(orgId: string, uid: string): Promise<void> {
  return patchDoc(walletPath(orgId, uid), { pendingCelebration: null });
}

/** A completed gift seen from `uid`'s side. */
export function transactionFromGift(gift: Gift, uid: string, now: Date = new Date()): Transaction {
  const sent = gift.senderUid === uid;
  return {
    id: `gift:${gift.id}`,
    kind: sent ? 'gift_sent' : 'gift_received',
    amount: Math.abs(Number(gift.amount) || 0),
    sign: sent ? -1 : 1,
    date: toDateOrNull(gift.createdAt) ?? now,
    label: (sent ? gift.receiverName : gift.senderName) ?? '',
    message: gift.message || undefined,
    photoURL: (sent ? gift.receiverPhotoURL : gift.senderPhotoURL) ?? null,
  };
}

export const WALLET_COUNTERS: ReadonlyArray<{ label: string; kinds: TransactionKind[] }> = [
  { label: 'Zidaz', kinds: ['checkin'] },
  { label: 'Recus', kinds: ['gift_received'] },
  { label: 'Envoyes', kinds: ['gift_sent'] },
  { label: 'Events', kinds: ['event_reward'] },
  { label: 'Jeux', kinds: ['blindtest_win', 'quiz_win'] },
  { label: 'Bonus', kinds: ['activation', 'win'] },
];

export function countKinds(transactions: readonly Transaction[], kinds: TransactionKind[]): number {
  return transactions.filter((t) => kinds.includes(t.kind)).length;
}

/** The age of a transaction: "A l'instant", "Il y a 5min", "Il y a 3h", else "4 mars". */
export function transactionAge(date: Date, now: Date = new Date()): string {
  const minutes = Math.floor((now.getTime() - date.getTime()) / 60_000);
  if (minutes < 1) return "A l'instant";
  if (minutes < 60) return `Il y a ${minutes}min`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `Il y a ${hours}h`;
  return date.toLocaleDateString('fr-FR', { day: 'numeric', month: 'short' });
}
