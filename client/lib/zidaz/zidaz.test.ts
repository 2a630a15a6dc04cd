import { describe, expect, it, vi } from 'vitest';

import type { DataAccess, QueryShape, StoredDoc } from '@/lib/checkin/backend-data';

import { celebrationReason, celebrationToShow } from './celebration';
import { type Gift, giftAmountBounds, sendGift, subscribeToMyPrivateGifts } from './gifts';
import { mergeTransactions } from './hooks';
import { type LedgerEntry, startOfLocalWeek, transactionFromLedger, weeklyChange } from './ledger';

vi.mock('@/lib/backend', () => ({
  COLLECTIONS: { gifts: (o: string) => `orgs/${o}/gifts` },
  FirestoreServiceError: class extends Error {
    constructor(
      message: string,
      readonly code: string,
      readonly path: string,
    ) {
      super(message);
    }
  },
  assertConnected: async () => undefined,
}));

const at = (iso: string) => new Date(iso);

describe('ledger entries as wallet transactions', () => {
  it.each<[string, LedgerEntry, { kind: string; sign: number; amount: number; label: string }]>([
    [
      'admin adjustment spent',
      { type: 'spend', source: 'admin_adjustment', amount: 30 },
      { kind: 'admin_adjustment', sign: -1, amount: 30, label: 'Ajustement admin' },
    ],
    [
      'admin adjustment earned',
      { type: 'earn', source: 'admin_adjustment', amount: -30 },
      { kind: 'admin_adjustment', sign: 1, amount: 30, label: 'Ajustement admin' },
    ],
    [
      'team-gift payout',
      { type: 'earn', source: 'teamgift_payout', amount: 15 },
      { kind: 'teamgift_received', sign: 1, amount: 15, label: 'TeamGift recu' },
    ],
    [
      'entry fee (debit whatever the stored sign)',
      { type: 'spend', source: 'blindtest_entry', amount: 20 },
      { kind: 'blindtest_entry', sign: -1, amount: 20, label: 'BlindTest entree' },
    ],
    [
      'unknown source',
      { type: 'earn', source: 'quiz_of_the_day', amount: 5 },
      { kind: 'win', sign: 1, amount: 5, label: 'Gain' },
    ],
    [
      'description wins over the label',
      { type: 'earn', source: 'checkin', amount: 80, description: 'Check-in semaine 12' },
      { kind: 'checkin', sign: 1, amount: 80, label: 'Check-in semaine 12' },
    ],
  ])('%s', (_name, entry, expected) => {
    expect(transactionFromLedger('e1', entry)).toMatchObject(expected);
  });

  it('hides gift movements and shows a gift seen by both queries once', () => {
    const gift: Gift = {
      id: 'g1',
      orgId: 'o1',
      senderUid: 'me',
      receiverUid: 'ana',
      amount: 12,
      message: 'Merci !',
      isPublic: true,
      status: 'completed',
      receiverName: 'Ana',
      createdAt: at('2026-03-02T10:00:00Z'),
    };
    const ledger = [
      { id: 'l1', data: { type: 'transfer_out', source: 'gift', amount: 12 } },
      {
        id: 'l2',
        data: {
          type: 'earn',
          source: 'checkin',
          amount: 80,
          createdAt: at('2026-03-01T10:00:00Z'),
        },
      },
    ];
    const list = mergeTransactions(ledger, [gift, { ...gift }], 'me');
    expect(list.map((t) => [t.kind, t.sign, t.label])).toEqual([
      ['gift_sent', -1, 'Ana'],
      ['checkin', 1, 'Check-in'],
    ]);
  });
});

describe('weekly change', () => {
  it('counts from Monday 00:00 local time, Sunday included in the week that began six days before', () => {
    const sunday = new Date(2026, 2, 8, 21, 0); // Sunday 8 March 2026, local
    const since = startOfLocalWeek(sunday);
    expect(since).toEqual(new Date(2026, 2, 2, 0, 0, 0, 0));
    expect(startOfLocalWeek(new Date(2026, 2, 2, 0, 0))).toEqual(since);

    const entries: LedgerEntry[] = [
      { type: 'earn', source: 'checkin', amount: 80, createdAt: new Date(2026, 2, 2, 0, 0) },
      {
        type: 'spend',
        source: 'blindtest_entry',
        amount: -20,
        createdAt: new Date(2026, 2, 8, 20),
      },
      { type: 'transfer_in', source: 'gift', amount: 5, createdAt: new Date(2026, 2, 5) },
      { type: 'earn', source: 'checkin', amount: 80, createdAt: new Date(2026, 2, 1, 23, 59) },
      { type: 'refund', source: 'x', amount: 50, createdAt: new Date(2026, 2, 3) },
      { type: 'earn', source: 'x', amount: 50 },
    ];
    expect(weeklyChange(entries, since)).toBe(80 - 20 + 5);
  });
});

function fakeData() {
  const watchers: Array<{ shape: QueryShape; onData: (docs: StoredDoc[]) => void }> = [];
  const added: Array<{ path: string; data: Record<string, unknown> }> = [];
  const data = {
    watchQuery: (_path: string, shape: QueryShape, onData: (docs: StoredDoc[]) => void) => {
      watchers.push({ shape, onData });
      return () => undefined;
    },
    addDocument: async (path: string, doc: Record<string, unknown>) => {
      added.push({ path, data: doc });
      return 'new-gift';
    },
    serverTimestamp: () => 'SERVER_TIME',
  } as unknown as DataAccess;
  return { data, watchers, added };
}

describe('gifts', () => {
  const input = {
    orgId: 'o1',
    senderUid: 'me',
    receiverUid: 'ana',
    amount: 10,
    message: 'Bravo',
    isPublic: false,
  };

  it('refuses bad requests before writing, in the documented order', async () => {
    const { data, added } = fakeData();
    const offline = async () => {
      throw new Error('Pas de connexion internet');
    };
    await expect(
      sendGift({ ...input, receiverUid: 'me' }, { data, connected: offline }),
    ).rejects.toThrow('Pas de connexion internet');
    await expect(
      sendGift({ ...input, receiverUid: 'me', amount: 0 }, { data }),
    ).rejects.toMatchObject({
      message: 'Cannot send gift to yourself',
      code: 'invalid-argument',
      path: 'orgs/o1/gifts',
    });
    await expect(
      sendGift({ ...input, message: 'x'.repeat(501), amount: 0 }, { data }),
    ).rejects.toThrow('Message must be max 500 characters');
    await expect(sendGift({ ...input, amount: 0 }, { data })).rejects.toThrow(
      'Amount must be positive',
    );
    expect(added).toEqual([]);
  });

  it('files a pending request with every field the backend expects', async () => {
    const { data, added } = fakeData();
    await expect(sendGift(input, { data })).resolves.toBe('new-gift');
    expect(added).toEqual([
      {
        path: 'orgs/o1/gifts',
        data: {
          ...input,
          status: 'pending',
          thanked: false,
          thankMessage: null,
          thankedAt: null,
          isRead: false,
          readAt: null,
          createdAt: 'SERVER_TIME',
        },
      },
    ]);
  });

  it('delivers private gifts only once both queries answered, each gift once, newest first', () => {
    const { data, watchers } = fakeData();
    const onList = vi.fn();
    subscribeToMyPrivateGifts('o1', 'me', onList, vi.fn(), 2, data);
    const doc = (id: string, day: number): StoredDoc => ({
      id,
      data: { amount: 1, createdAt: new Date(2026, 0, day) },
    });
    expect(watchers.map((w) => w.shape.limit)).toEqual([2, 2]);
    watchers[0].onData([doc('a', 3), doc('shared', 5)]);
    expect(onList).not.toHaveBeenCalled();
    watchers[1].onData([doc('shared', 5), doc('b', 4)]);
    expect(onList.mock.lastCall?.[0].map((g: Gift) => g.id)).toEqual(['shared', 'b']);
  });

  it.each([
    ['the dialog’s own ceiling', { giftMin: 1, giftMax: 500 }, 2_000, 1, 100, null],
    ['giftMin raises the floor', { giftMin: 5, giftMax: 100 }, 2_000, 5, 100, null],
    [
      'giftMax below the balance',
      { giftMin: 1, giftMax: 30 },
      2_000,
      1,
      30,
      'Votre organisation limite les gifts à 30 ɱ.',
    ],
    [
      'the balance below giftMax',
      { giftMin: 1, giftMax: 30 },
      12,
      1,
      12,
      'Votre solde est de 12 ɱ.',
    ],
    [
      'a balance under giftMin',
      { giftMin: 5, giftMax: 30 },
      3,
      5,
      3,
      'Solde insuffisant : il faut au moins 5 ɱ pour offrir un gift (solde : 3 ɱ).',
    ],
    [
      'giftMax under giftMin',
      { giftMin: 5, giftMax: 0 },
      2_000,
      5,
      0,
      'Votre organisation n’autorise pas de gift pour le moment.',
    ],
  ])('bounds the amount: %s', (_, settings, balance, min, max, limit) => {
    expect(giftAmountBounds(settings, balance)).toEqual({ min, max, limit });
  });
});

describe('celebration', () => {
  it.each([
    [{ amount: 80, sources: ['checkin', 'checkin'] }, 'Check-in hebdomadaire'],
    [{ amount: 80, sources: ['checkin', 'gift'] }, 'Check-in hebdomadaire + Cadeau reçu'],
    [{ amount: 5, sources: ['quiz'] }, 'Récompense'],
    [{ amount: 5, sources: ['quiz', 'checkin'] }, 'quiz + Check-in hebdomadaire'],
    [{ amount: 5, sources: [] }, 'Récompense'],
    [{ amount: 5, sources: ['checkin'], details: 'Bonus de bienvenue' }, 'Bonus de bienvenue'],
  ])('reason of %j is "%s"', (pending, reason) => {
    expect(celebrationReason(pending)).toBe(reason);
  });

  it('shows only a positive amount', () => {
    expect(celebrationToShow({ amount: 0, sources: ['checkin'] })).toBeNull();
    expect(celebrationToShow({ sources: ['checkin'] })).toBeNull();
    expect(celebrationToShow(null)).toBeNull();
    expect(celebrationToShow({ amount: 3 })).toEqual({ amount: 3 });
  });
});
