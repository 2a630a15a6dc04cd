// Gifts of Zidaz between colleagues. The client only files a pending request;
// the backend checks it, moves the Zidaz and marks it "completed", and only
// completed gifts are ever listed.
import { assertConnected, COLLECTIONS, FirestoreServiceError } from '@/lib/backend';
import {
  type DataAccess,
  dataAccess,
  type QueryShape,
  type StoredDoc,
} from '@/lib/checkin/backend-data';
import { toDateOrNull } from '@/lib/time-values';

export interface Gift {
  id: string;
  orgId: string;
  senderUid: string;
  receiverUid: string;
  amount: number;
  message: string;
  isPublic: boolean;
  status: string;
  thanked?: boolean;
  thankMessage?: string | null;
  createdAt?: unknown;
  senderName?: string;
  receiverName?: string;
  senderPhotoURL?: string | null;
  receiverPhotoURL?: string | null;
  /** Set by the backend with status "rejected": why, as a code and in French. */
  rejectionCode?: string | null;
  rejectionReason?: string | null;
}

export interface SendGiftInput {
  orgId: string;
  senderUid: string;
  receiverUid: string;
  amount: number;
  message: string;
  isPublic: boolean;
}

export const GIFT_MESSAGE_MAX = 500;
export const GIFT_AMOUNT_MIN = 1;
export const GIFT_AMOUNT_MAX = 100;
const LIST_CAP = 50;

export async function sendGift(
  input: SendGiftInput,
  { data = dataAccess, connected = assertConnected } = {},
): Promise<string> {
  await connected();
  const path = COLLECTIONS.gifts(input.orgId);
  const refuse = (message: string) => new FirestoreServiceError(message, 'invalid-argument', path);
  if (input.senderUid === input.receiverUid) throw refuse('Cannot send gift to yourself');
  if (input.message.length > GIFT_MESSAGE_MAX) throw refuse('Message must be max 500 characters');
  if (!(input.amount > 0)) throw refuse('Amount must be positive');
  return data.addDocument(path, {
    orgId: input.orgId,
    senderUid: input.senderUid,
    receiverUid: input.receiverUid,
    amount: input.amount,
    message: input.message,
    isPublic: input.isPublic,
    status: 'pending',
    thanked: false,
    thankMessage: null,
    thankedAt: null,
    isRead: false,
    readAt: null,
    createdAt: data.serverTimestamp(),
  });
}

const toGift = (d: StoredDoc): Gift => ({ ...(d.data as unknown as Gift), id: d.id });

/** What the backend decided about one gift: still "pending", "completed" or "rejected". */
export function subscribeToGift(
  orgId: string,
  giftId: string,
  onGift: (gift: Gift | null) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchDocument(
    `${COLLECTIONS.gifts(orgId)}/${giftId}`,
    (d) => onGift(d ? toGift(d) : null),
    onError,
  );
}

export interface GiftAmountBounds {
  min: number;
  /** Below `min` when no gift can be sent at all. */
  max: number;
  /** Why the amount cannot go higher than `max`, in French; null at the dialog's own ceiling. */
  limit: string | null;
}

const zidaz = (n: number) => `${n.toLocaleString('fr-FR')} ɱ`;

/**
 * The amounts the dialog offers: within the organisation's `giftMin`/`giftMax`, the
 * dialog's own 1–100, and the sender's balance, so the backend is not asked for a
 * gift it would refuse for its amount.
 */
export function giftAmountBounds(
  settings: { giftMin: number; giftMax: number },
  balance: number,
): GiftAmountBounds {
  const whole = (n: number, fallback: number) => (Number.isFinite(n) ? Math.floor(n) : fallback);
  const min = Math.max(
    GIFT_AMOUNT_MIN,
    Math.ceil(Number.isFinite(settings.giftMin) ? settings.giftMin : 1),
  );
  const giftMax = whole(settings.giftMax, GIFT_AMOUNT_MAX);
  const wallet = Math.max(0, whole(balance, 0));
  let max = GIFT_AMOUNT_MAX;
  let limit: string | null = null;
  if (giftMax < max) {
    max = giftMax;
    limit = `Votre organisation limite les gifts à ${zidaz(giftMax)}.`;
  }
  if (wallet < max) {
    max = wallet;
    limit = `Votre solde est de ${zidaz(wallet)}.`;
  }
  if (max < min) {
    limit =
      wallet < min
        ? `Solde insuffisant : il faut au moins ${zidaz(min)} pour offrir un gift (solde : ${zidaz(wallet)}).`
        : 'Votre organisation n’autorise pas de gift pour le moment.';
  }
  return { min, max, limit };
}

const timeOf = (g: Gift) => toDateOrNull(g.createdAt)?.getTime() ?? 0;

/** Both lists joined with each gift once (the newer copy wins), newest first. */
export function mergeGifts(...lists: ReadonlyArray<readonly Gift[]>): Gift[] {
  const byId = new Map<string, Gift>();
  for (const list of lists) for (const gift of list) byId.set(gift.id, gift);
  return [...byId.values()].sort((a, b) => timeOf(b) - timeOf(a));
}

/**
 * Two live queries that answer together: nothing is delivered until both have
 * answered once, then every snapshot of either delivers the merged result.
 */
function watchBoth(
  data: DataAccess,
  path: string,
  shapes: [QueryShape, QueryShape],
  onBoth: (a: Gift[], b: Gift[]) => void,
  onError: (error: unknown) => void,
): () => void {
  const lists: [Gift[] | null, Gift[] | null] = [null, null];
  const stops = shapes.map((shape, i) =>
    data.watchQuery(
      path,
      shape,
      (docs) => {
        lists[i] = docs.map(toGift);
        if (lists[0] && lists[1]) onBoth(lists[0], lists[1]);
      },
      onError,
    ),
  );
  return () => stops.forEach((stop) => stop());
}

/** Completed gifts `uid` sent or received, newest first; only private ones when asked. */
function completedGiftsOf(
  uid: string,
  party: 'senderUid' | 'receiverUid',
  cap: number,
  privateOnly: boolean,
): QueryShape {
  return {
    where: [
      ...(privateOnly ? [['isPublic', '==', false] as const] : []),
      ['status', '==', 'completed'],
      [party, '==', uid],
    ],
    orderBy: ['createdAt', 'desc'],
    limit: cap,
  };
}

export function subscribeToZeziziza(
  orgId: string,
  onList: (gifts: Gift[]) => void,
  onError: (error: unknown) => void,
  max = 20,
  data: DataAccess = dataAccess,
): () => void {
  return data.watchQuery(
    COLLECTIONS.gifts(orgId),
    {
      where: [
        ['isPublic', '==', true],
        ['status', '==', 'completed'],
      ],
      orderBy: ['createdAt', 'desc'],
      limit: Math.min(max, LIST_CAP),
    },
    (docs) => onList(docs.map(toGift)),
    onError,
  );
}

export function subscribeToMyPrivateGifts(
  orgId: string,
  uid: string,
  onList: (gifts: Gift[]) => void,
  onError: (error: unknown) => void,
  max = 20,
  data: DataAccess = dataAccess,
): () => void {
  const cap = Math.min(max, LIST_CAP);
  return watchBoth(
    data,
    COLLECTIONS.gifts(orgId),
    [
      completedGiftsOf(uid, 'senderUid', cap, true),
      completedGiftsOf(uid, 'receiverUid', cap, true),
    ],
    (sent, received) => onList(mergeGifts(sent, received).slice(0, cap)),
    onError,
  );
}

export function subscribeToAllCompletedGifts(
  orgId: string,
  uid: string,
  onList: (gifts: Gift[]) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return watchBoth(
    data,
    COLLECTIONS.gifts(orgId),
    [
      completedGiftsOf(uid, 'senderUid', LIST_CAP, false),
      completedGiftsOf(uid, 'receiverUid', LIST_CAP, false),
    ],
    (sent, received) => onList(mergeGifts(sent, received)),
    onError,
  );
}
