import { describe, expect, it } from 'vitest';

import type { DataAccess } from '@/lib/checkin/backend-data';

import type { FlashMood } from './flashmood-service';
import { createFlashMood, isOpenForAnswers } from './flashmood-service';
import { choosePendingFlashMood, isAddressedTo } from './pending-flash-mood';

const SERVICES = [
  { id: 'sales', name: 'Ventes', parentId: null },
  { id: 'sales-east', name: 'Ventes Est', parentId: 'sales' },
  { id: 'it', name: 'Informatique', parentId: null },
];

function flashMood(id: string, patch: Partial<FlashMood> = {}): FlashMood {
  return {
    id,
    orgId: 'o1',
    createdBy: 'manager',
    question: 'Q ?',
    questionType: 'yes_no',
    audienceType: 'organization',
    audienceServiceIds: [],
    targetCount: 0,
    responseCount: 0,
    status: 'active',
    expiresAt: new Date('2025-03-20T12:00:00Z'),
    ...patch,
  };
}

describe('isAddressedTo', () => {
  it.each([
    ['the whole organisation', {}, true],
    [
      'a parent service of the user',
      { audienceType: 'services', audienceServiceIds: ['sales'] },
      true,
    ],
    ['an unrelated service', { audienceType: 'services', audienceServiceIds: ['it'] }, false],
    ['services without any listed', { audienceType: 'services', audienceServiceIds: [] }, true],
    ['the user as its creator', { createdBy: 'u1' }, false],
  ] as const)('%s → %s', (_name, patch, expected) => {
    expect(
      isAddressedTo(flashMood('f', patch as Partial<FlashMood>), 'u1', ['sales-east'], SERVICES),
    ).toBe(expected);
  });
});

describe('choosing the pending flash mood', () => {
  it('offers the newest unanswered one, then the older one', async () => {
    const answered = new Set<string>();
    const list = [flashMood('new'), flashMood('old')];
    const ask = (f: FlashMood) => Promise.resolve(answered.has(f.id));
    expect((await choosePendingFlashMood(list, ask))?.id).toBe('new');
    answered.add('new');
    expect((await choosePendingFlashMood(list, ask))?.id).toBe('old');
    answered.add('old');
    expect(await choosePendingFlashMood(list, ask)).toBeNull();
  });

  it('treats an active flash mood past its expiry as closed', () => {
    const now = new Date('2025-03-20T12:01:00Z');
    expect(isOpenForAnswers(flashMood('f'), now)).toBe(false);
    expect(isOpenForAnswers(flashMood('f'), new Date('2025-03-20T11:00:00Z'))).toBe(true);
    expect(isOpenForAnswers(flashMood('f', { status: 'closed' }), new Date(0))).toBe(false);
  });
});

describe('createFlashMood', () => {
  it('writes an active poll with zero counters, its audience and its expiry', async () => {
    const added: Array<[string, Record<string, unknown>]> = [];
    const data = {
      serverTimestamp: () => 'server-time',
      addDocument: async (path: string, fields: Record<string, unknown>) => {
        added.push([path, fields]);
        return 'f1';
      },
    } as unknown as DataAccess;
    const now = () => new Date('2025-03-20T12:00:00Z');
    const base = {
      orgId: 'o1',
      createdBy: 'm1',
      createdByName: '',
      question: '  Le séminaire vous a-t-il plu ?  ',
      questionType: 'yes_no' as const,
      audienceServiceIds: ['sales'],
      expiryHours: 24,
    };
    await createFlashMood({ ...base, audienceType: 'organization' }, { data, now });
    await createFlashMood({ ...base, audienceType: 'services' }, { data, now });
    const [[path, first], [, second]] = added;
    expect(path).toBe('orgs/o1/flashmoods');
    expect(first).toMatchObject({
      question: 'Le séminaire vous a-t-il plu ?',
      createdByName: 'Manager',
      audienceServiceIds: [],
      targetCount: 0,
      responseCount: 0,
      status: 'active',
      expiresAt: new Date('2025-03-21T12:00:00Z'),
      createdAt: 'server-time',
    });
    expect(second.audienceServiceIds).toEqual(['sales']);
    await expect(
      createFlashMood(
        { ...base, audienceType: 'organization', question: 'x'.repeat(201) },
        { data, now },
      ),
    ).rejects.toThrow();
    expect(added).toHaveLength(2);
  });
});
