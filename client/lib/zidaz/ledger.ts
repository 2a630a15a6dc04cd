// The user's ledger of Zidaz movements, as the wallet shows it: each backend
// source code becomes a transaction kind with its label and sign, and the
// weekly change sums the movements since Monday 00:00 on the user's calendar.
import { COLLECTIONS } from '@/lib/backend';
import { type DataAccess, dataAccess } from '@/lib/checkin/backend-data';
import { toDateOrNull } from '@/lib/time-values';

export type LedgerType = 'earn' | 'spend' | 'transfer_in' | 'transfer_out';

export interface LedgerEntry {
  type: LedgerType | string;
  source: string;
  amount: number;
  description?: string;
  createdAt?: unknown;
}

export type TransactionKind =
  | 'checkin'
  | 'blindtest_win'
  | 'blindtest_entry'
  | 'blindtest_refund'
  | 'quiz_win'
  | 'quiz_entry'
  | 'quiz_refund'
  | 'event_reward'
  | 'activation'
  | 'teamgift_contribute'
  | 'teamgift_received'
  | 'challenge_entry'
  | 'challenge_win'
  | 'challenge_refund'
  | 'pronostic_entry'
  | 'pronostic_reward'
  | 'pronostic_refund'
  | 'admin_adjustment'
  | 'gift_received'
  | 'gift_sent'
  | 'win';

type Sign = 1 | -1;

export const TRANSACTION_KINDS: Record<TransactionKind, { label: string; sign: Sign }> = {
  checkin: { label: 'Check-in', sign: 1 },
  blindtest_win: { label: 'BlindTest gagne', sign: 1 },
  blindtest_entry: { label: 'BlindTest entree', sign: -1 },
  blindtest_refund: { label: 'BlindTest remboursement', sign: 1 },
  quiz_win: { label: 'Quiz gagne', sign: 1 },
  quiz_entry: { label: 'Quiz entree', sign: -1 },
  quiz_refund: { label: 'Quiz remboursement', sign: 1 },
  event_reward: { label: 'Evenement', sign: 1 },
  activation: { label: 'Activation', sign: 1 },
  teamgift_contribute: { label: 'TeamGift contribution', sign: -1 },
  teamgift_received: { label: 'TeamGift recu', sign: 1 },
  challenge_entry: { label: 'Challenge entree', sign: -1 },
  challenge_win: { label: 'Challenge gagne', sign: 1 },
  challenge_refund: { label: 'Challenge remboursement', sign: 1 },
  pronostic_entry: { label: 'Pronostics inscription', sign: -1 },
  pronostic_reward: { label: 'Pronostics recompense', sign: 1 },
  pronostic_refund: { label: 'Pronostics remboursement', sign: 1 },
  // Its sign follows the entry's type; this one is only the fallback.
  admin_adjustment: { label: 'Ajustement admin', sign: 1 },
  gift_received: { label: 'Gift recu', sign: 1 },
  gift_sent: { label: 'Gift envoye', sign: -1 },
  win: { label: 'Gain', sign: 1 },
};

// Source codes whose kind has another name; every other known code is its own kind.
const RENAMED_SOURCES: Record<string, TransactionKind> = { teamgift_payout: 'teamgift_received' };

/** The ledger source the wallet hides: gift records stand for those movements. */
export const GIFT_SOURCE = 'gift';

export function kindOfSource(source: string): TransactionKind {
  if (source in RENAMED_SOURCES) return RENAMED_SOURCES[source];
  if (source in TRANSACTION_KINDS && !source.startsWith('gift_') && source !== 'win') {
    return source as TransactionKind;
  }
  return 'win';
}

export interface Transaction {
  id: string;
  kind: TransactionKind;
  /** Always positive; `sign` gives the direction. */
  amount: number;
  sign: Sign;
  date: Date;
  label: string;
  message?: string;
  photoURL?: string | null;
}

/** A ledger entry as a wallet transaction, or null for a gift movement. */
export function transactionFromLedger(
  id: string,
  entry: LedgerEntry,
  now: Date = new Date(),
): Transaction | null {
  if (entry.source === GIFT_SOURCE) return null;
  const kind = kindOfSource(entry.source);
  const sign: Sign =
    kind === 'admin_adjustment' ? (entry.type === 'earn' ? 1 : -1) : TRANSACTION_KINDS[kind].sign;
  return {
    id,
    kind,
    amount: Math.abs(Number(entry.amount) || 0),
    sign,
    date: toDateOrNull(entry.createdAt) ?? now,
    label: entry.description || TRANSACTION_KINDS[kind].label,
  };
}

/** Monday 00:00 of the week holding `now`, on the local calendar (Sunday ends the week). */
export function startOfLocalWeek(now: Date): Date {
  const daysSinceMonday = (now.getDay() + 6) % 7;
  return new Date(now.getFullYear(), now.getMonth(), now.getDate() - daysSinceMonday);
}

const DIRECTION: Record<string, Sign> = { earn: 1, transfer_in: 1, spend: -1, transfer_out: -1 };

/** Net change of the entries dated at or after `since`; other types and undated entries count 0. */
export function weeklyChange(entries: readonly LedgerEntry[], since: Date): number {
  let total = 0;
  for (const entry of entries) {
    const direction = DIRECTION[entry.type];
    const at = toDateOrNull(entry.createdAt);
    if (!direction || !at || at < since) continue;
    total += direction * Math.abs(Number(entry.amount) || 0);
  }
  return total;
}

export function subscribeToAllLedger(
  orgId: string,
  uid: string,
  onList: (entries: Array<{ id: string; data: LedgerEntry }>) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchQuery(
    COLLECTIONS.ledger(orgId, uid),
    { orderBy: ['createdAt', 'desc'], limit: 200 },
    (docs) => onList(docs.map((d) => ({ id: d.id, data: d.data as unknown as LedgerEntry }))),
    onError,
  );
}

export function subscribeToWeeklyCoinChange(
  orgId: string,
  uid: string,
  since: Date,
  onChange: (change: number) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchQuery(
    COLLECTIONS.ledger(orgId, uid),
    { orderBy: ['createdAt', 'desc'], limit: 100 },
    (docs) =>
      onChange(
        weeklyChange(
          docs.map((d) => d.data as unknown as LedgerEntry),
          since,
        ),
      ),
    onError,
  );
}
