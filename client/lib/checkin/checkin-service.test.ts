import { describe, expect, it, vi } from 'vitest';

import type { Data, DataAccess, StoredDoc } from './backend-data';
import { CheckinError, getCheckinHistory, submitCheckin } from './checkin-service';
import { scoreTier } from './dimensions';

const SERVER_TIME = { serverTimestamp: true };

/** Documents in a map; a transaction sees the map as it is when it commits. */
function memoryData(failCommit?: Error) {
  const docs = new Map<string, Data>();
  const access = {
    docs,
    serverTimestamp: () => SERVER_TIME,
    getDocument: async (path: string) =>
      docs.has(path) ? { id: path, data: docs.get(path)! } : null,
    transaction: async <R>(
      fn: (tx: {
        get: (p: string) => Promise<StoredDoc | null>;
        set: (p: string, d: Data) => void;
      }) => Promise<R>,
    ) => {
      const writes: Array<[string, Data]> = [];
      const result = await fn({
        get: (p) => access.getDocument(p),
        set: (p, d) => void writes.push([p, d]),
      });
      if (failCommit) throw failCommit;
      for (const [p, d] of writes) {
        if (docs.has(p)) throw Object.assign(new Error('changed'), { code: 'aborted' });
        docs.set(p, d);
      }
      return result;
    },
    queryDocuments: vi.fn(async () => [] as StoredDoc[]),
  };
  return access as typeof access & DataAccess;
}

const ANSWERS = { charge: 4, collaboration: 3, management: 4, engagement: 4, clarteAutonomie: 3 };
const NOW = () => new Date(2025, 1, 6, 10);
const PATH = 'orgs/o1/checkins/u1_2025-W06';

describe('submitCheckin', () => {
  it('writes the working document with the unrounded mean and no absent fields', async () => {
    const data = memoryData();
    const result = await submitCheckin(
      'o1',
      'u1',
      { status: 'working', answers: ANSWERS, serviceId: 's1' },
      { data, now: NOW },
    );
    expect(result).toMatchObject({ checkinId: 'u1_2025-W06', score: 3.6, coinAwarded: true });
    expect(scoreTier(result.score!).title).toBe('Bien !');
    const stored = data.docs.get(PATH)!;
    expect(Object.keys(stored)).toEqual([
      'id',
      'orgId',
      'userId',
      'weekKey',
      'year',
      'week',
      'weekStart',
      'submittedAt',
      'status',
      'serviceId',
      'version',
      'answers',
      'score',
    ]);
    expect(stored).toMatchObject({ userId: 'u1', year: 2025, week: 6, version: 1, score: 3.6 });
    expect(stored.submittedAt).toEqual(SERVER_TIME);
    expect((stored.weekStart as Date).toISOString()).toBe('2025-02-03T00:00:00.000Z');
  });

  it('stores an absence without answers, score, team or service', async () => {
    const data = memoryData();
    await submitCheckin('o1', 'u1', { status: 'sick', answers: ANSWERS }, { data, now: NOW });
    const stored = data.docs.get(PATH)!;
    expect(stored.status).toBe('sick');
    for (const field of ['answers', 'score', 'teamId', 'serviceId'])
      expect(stored).not.toHaveProperty(field);
    expect(Object.values(stored)).not.toContain(null);
  });

  it.each([
    [undefined],
    [{ ...ANSWERS, charge: 6 }],
    [{ ...ANSWERS, charge: 2.5 }],
    [{ ...ANSWERS, clarteAutonomie: undefined }],
    [[4, 3, 4, 4, 3]],
  ])('refuses working answers %j before writing', async (answers) => {
    const data = memoryData();
    await expect(
      submitCheckin('o1', 'u1', { status: 'working', answers }, { data, now: NOW }),
    ).rejects.toMatchObject({ code: 'INVALID_ANSWERS' });
    expect(data.docs.size).toBe(0);
  });

  it('refuses a second check-in in the week and leaves the first unchanged', async () => {
    const data = memoryData();
    await submitCheckin('o1', 'u1', { status: 'on_leave' }, { data, now: NOW });
    const second = submitCheckin(
      'o1',
      'u1',
      { status: 'working', answers: ANSWERS },
      { data, now: NOW },
    );
    await expect(second).rejects.toBeInstanceOf(CheckinError);
    await expect(second).rejects.toMatchObject({
      code: 'ALREADY_CHECKED_IN',
      message: 'Vous avez deja effectue votre check-in cette semaine',
    });
    expect(data.docs.get(PATH)?.status).toBe('on_leave');
  });

  it('reports any other failure as TRANSACTION_FAILED and logs the cause', async () => {
    const cause = Object.assign(new Error('socket closed'), { code: 'unavailable' });
    const log = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await expect(
      submitCheckin('o1', 'u1', { status: 'on_leave' }, { data: memoryData(cause), now: NOW }),
    ).rejects.toMatchObject({
      code: 'TRANSACTION_FAILED',
      message: 'Erreur lors de la soumission du check-in',
    });
    expect(log).toHaveBeenCalledWith('[checkin] Transaction failed:', cause);
    log.mockRestore();
  });

  it('writes the week of the moment of submission', async () => {
    const data = memoryData();
    let clock = new Date(2025, 1, 9, 23, 59);
    const now = () => clock;
    const pending = submitCheckin('o1', 'u1', { status: 'sick' }, { data, now });
    await pending;
    clock = new Date(2025, 1, 10, 0, 1);
    await submitCheckin('o1', 'u1', { status: 'sick' }, { data, now });
    expect([...data.docs.keys()]).toEqual([PATH, 'orgs/o1/checkins/u1_2025-W07']);
  });
});

describe('getCheckinHistory', () => {
  it("asks for the user's newest weeks and normalises what it reads", async () => {
    const data = memoryData();
    data.queryDocuments.mockResolvedValue([
      {
        id: 'u1_2025-W06',
        data: { weekKey: '2025-W06', weekStart: { seconds: 1738540800 }, score: 3.6 },
      },
    ]);
    const [checkin] = await getCheckinHistory('o1', 'u1', 52, { data });
    expect(data.queryDocuments).toHaveBeenCalledWith('orgs/o1/checkins', {
      where: [['userId', '==', 'u1']],
      orderBy: ['weekStart', 'desc'],
      limit: 52,
    });
    expect(checkin).toMatchObject({ id: 'u1_2025-W06', status: 'working', score: 3.6 });
    expect(checkin.weekStart.toISOString()).toBe('2025-02-03T00:00:00.000Z');
  });
});
