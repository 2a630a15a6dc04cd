import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { Auth } from './auth';
import { BackendError } from './errors';
import { Functions, httpsCallable } from './functions';
import { assertConnected, callWithRetry, subscribeWithRetry } from './retry';

const fail = (code: string, message = 'failed') => new BackendError(code, message);

describe('callWithRetry', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('retries network failures after 100 ms then 200 ms and logs each retry', async () => {
    const operation = vi
      .fn()
      .mockRejectedValueOnce(fail('unavailable'))
      .mockRejectedValueOnce(fail('functions/unavailable'))
      .mockResolvedValueOnce('ok');
    const result = callWithRetry(operation, 'sendTeamGift');
    await vi.advanceTimersByTimeAsync(99);
    expect(operation).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(operation).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(199);
    expect(operation).toHaveBeenCalledTimes(2);
    await vi.advanceTimersByTimeAsync(1);
    await expect(result).resolves.toBe('ok');
    expect(vi.mocked(console.warn).mock.calls).toEqual([
      ['[sendTeamGift] Network error, retry 1/2 in 100ms'],
      ['[sendTeamGift] Network error, retry 2/2 in 200ms'],
    ]);
  });

  it('sends one request id for every attempt of a call, and a new one per call', async () => {
    const ids: string[] = [];
    let lose = 1;
    const fetchImpl = vi.fn(async (_url: unknown, init?: RequestInit) => {
      ids.push((init?.headers as Record<string, string>)['X-Request-Id']);
      // The server carried the call out, but its answer never came back.
      if (lose-- > 0) throw new TypeError('Failed to fetch');
      return new Response(JSON.stringify({ result: { ok: true } }));
    });
    const functions = new Functions({
      baseUrl: 'http://backend',
      region: 'europe-west1',
      auth: { currentUser: null } as unknown as Auth,
      fetch: fetchImpl as unknown as typeof fetch,
    });
    const call = httpsCallable(functions, 'joinBlindTestGame');
    const first = callWithRetry(() => call({ gameId: 'g1' }));
    await vi.advanceTimersByTimeAsync(100);
    await expect(first).resolves.toEqual({ data: { ok: true } });
    expect(ids).toHaveLength(2);
    expect(ids[1]).toBe(ids[0]);
    await callWithRetry(() => call({ gameId: 'g1' }));
    expect(ids[2]).toMatch(/^[0-9a-f]{32}$/);
    expect(ids[2]).not.toBe(ids[0]);
  });

  it.each([
    ['permission-denied', () => fail('permission-denied'), 1],
    ['prefixed permission-denied', () => fail('functions/permission-denied'), 1],
    ['a plain error', () => new Error('boom'), 1],
    ['network-request-failed', () => fail('network-request-failed'), 3],
    ['deadline-exceeded', () => fail('functions/deadline-exceeded'), 3],
    ['"offline" in the message with no code', () => new Error('client is offline'), 3],
    ['"network" in the message', () => fail('', 'Network down'), 3],
  ])(
    'on %s calls the operation %i time(s) and fails with the last error',
    async (_, make, calls) => {
      const errors = [make(), make(), make()];
      const operation = vi.fn(async () => {
        throw errors[operation.mock.calls.length - 1];
      });
      const result = callWithRetry(operation);
      const settled = expect(result).rejects.toBe(errors[calls - 1]);
      await vi.advanceTimersByTimeAsync(1000);
      await settled;
      expect(operation).toHaveBeenCalledTimes(calls);
      expect(console.warn).toHaveBeenCalledTimes(calls - 1);
    },
  );
});

describe('assertConnected', () => {
  afterEach(() => vi.restoreAllMocks());
  it('fails with the French message when the browser is offline', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(false);
    await expect(assertConnected()).rejects.toThrow('Pas de connexion internet');
  });
  it('resolves when online', async () => {
    vi.spyOn(navigator, 'onLine', 'get').mockReturnValue(true);
    await expect(assertConnected()).resolves.toBeUndefined();
  });
});

describe('subscribeWithRetry', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    vi.spyOn(console, 'error').mockImplementation(() => {});
  });
  afterEach(() => {
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  // A fake live query whose subscriptions the test drives by hand.
  function fakeQuery() {
    const subs: { next: (v: number) => void; error: (e: unknown) => void; ended: boolean }[] = [];
    const subscribe = (next: (v: number) => void, error: (e: unknown) => void) => {
      const sub = { next, error, ended: false };
      subs.push(sub);
      return () => {
        sub.ended = true;
      };
    };
    return { subs, subscribe, last: () => subs[subs.length - 1] };
  }

  it('backs off 3 s, 6 s, 12 s, 24 s then 30 s and gives up after ten failures', async () => {
    const query = fakeQuery();
    subscribeWithRetry(query.subscribe, () => {}, 'BlindTest:Registrations');
    const delays = [3000, 6000, 12000, 24000, 30000, 30000, 30000, 30000, 30000];
    for (const delay of delays) {
      query.last().error(new Error('denied'));
      expect(query.subs.at(-2)?.ended ?? query.last().ended).toBe(true);
      await vi.advanceTimersByTimeAsync(delay - 1);
      const before = query.subs.length;
      await vi.advanceTimersByTimeAsync(1);
      expect(query.subs.length).toBe(before + 1);
    }
    query.last().error(new Error('denied'));
    await vi.advanceTimersByTimeAsync(120_000);
    expect(query.subs).toHaveLength(10);
    expect(console.error).toHaveBeenCalledWith(
      '[BlindTest:Registrations] Max retries (10) reached, giving up.',
    );
  });

  it('resets the count on a delivery and cancels a pending retry when ended', async () => {
    const query = fakeQuery();
    const values: number[] = [];
    const stop = subscribeWithRetry(query.subscribe, (v) => values.push(v), 'Lobby');
    query.last().error(new Error('x'));
    await vi.advanceTimersByTimeAsync(3000);
    query.last().error(new Error('x'));
    await vi.advanceTimersByTimeAsync(6000);
    query.last().next(7);
    query.last().error(new Error('x'));
    await vi.advanceTimersByTimeAsync(3000); // Back to the first delay.
    expect(query.subs).toHaveLength(4);
    expect(values).toEqual([7]);

    query.last().error(new Error('x'));
    stop();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(query.subs).toHaveLength(4);
  });

  it('copes with an error raised while subscribing', async () => {
    let calls = 0;
    const stop = subscribeWithRetry<number>(
      (_next, error) => {
        calls += 1;
        error(new Error('at once'));
        return () => {};
      },
      () => {},
      'Sync',
    );
    await vi.advanceTimersByTimeAsync(3000);
    expect(calls).toBe(2);
    stop();
  });
});
