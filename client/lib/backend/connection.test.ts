import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Connection, type SocketLike } from './connection';
import { BackendError } from './errors';

// A scripted peer: records frames and lets the test answer them.
class FakeSocket implements SocketLike {
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  onopen: ((event: unknown) => void) | null = null;
  onmessage: ((event: { data: unknown }) => void) | null = null;
  onclose: ((event: { code: number; reason: string }) => void) | null = null;
  onerror: ((event: unknown) => void) | null = null;

  send(data: string): void {
    this.sent.push(JSON.parse(data) as Record<string, unknown>);
  }
  close(): void {
    this.drop();
  }
  open(): void {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop(): void {
    this.readyState = 3;
    this.onclose?.({ code: 1006, reason: '' });
  }
  push(frame: unknown): void {
    this.onmessage?.({ data: JSON.stringify(frame) });
  }
  last(op: string): Record<string, unknown> {
    const frame = [...this.sent].reverse().find((f) => f.op === op);
    if (!frame) throw new Error(`no ${op} frame`);
    return frame;
  }
}

async function flush(): Promise<void> {
  for (let i = 0; i < 5; i++) await Promise.resolve();
}

describe('Connection', () => {
  let sockets: FakeSocket[];
  let connection: Connection;

  beforeEach(() => {
    vi.useFakeTimers();
    sockets = [];
    connection = new Connection({
      url: 'ws://test/v1/live',
      createSocket: () => {
        const s = new FakeSocket();
        sockets.push(s);
        return s;
      },
    });
  });
  afterEach(() => {
    connection.close();
    vi.useRealTimers();
  });

  it('fails a write at once while disconnected, and never sends it later', async () => {
    const first = connection.request('get', { path: 'a/b' }, true);
    sockets[0].open();
    await flush();
    sockets[0].push({ id: sockets[0].last('get').id, result: { doc: null } });
    await expect(first).resolves.toEqual({ doc: null });

    sockets[0].drop();
    expect(connection.state).toBe('disconnected');
    await expect(connection.request('commit', { writes: [] }, false)).rejects.toMatchObject({
      code: 'unavailable',
    });
    await vi.advanceTimersByTimeAsync(300);
    sockets[1].open();
    await flush();
    expect(sockets[1].sent.filter((f) => f.op === 'commit')).toHaveLength(0);
  });

  it('fails requests in flight with "unavailable" when the connection drops', async () => {
    const pending = connection.request('get', { path: 'a/b' }, true);
    sockets[0].open();
    await flush();
    sockets[0].drop();
    await expect(pending).rejects.toBeInstanceOf(BackendError);
    await expect(pending).rejects.toMatchObject({ code: 'unavailable' });
  });

  it('resubscribes after a reconnection and keeps delivering', async () => {
    const snapshots: unknown[] = [];
    const errors: unknown[] = [];
    connection.listen(
      { doc: 'a/b' },
      { onSnapshot: (f) => snapshots.push(f.doc), onError: (e) => errors.push(e) },
    );
    sockets[0].open();
    await flush();
    const sub = sockets[0].last('listen').id;
    sockets[0].push({ type: 'snapshot', sub, sequence: 1, doc: { v: 1 } });
    sockets[0].drop();
    await vi.advanceTimersByTimeAsync(250);
    sockets[1].open();
    await flush();
    const again = sockets[1].last('listen');
    expect(again.target).toEqual({ doc: 'a/b' });
    sockets[1].push({ type: 'snapshot', sub: again.id, sequence: 2, doc: { v: 2 } });
    expect(snapshots).toEqual([{ v: 1 }, { v: 2 }]);
    expect(errors).toEqual([]);
  });

  it('backs off between reconnection attempts, up to the ceiling', async () => {
    connection.listen({ doc: 'a/b' }, { onSnapshot: () => undefined, onError: () => undefined });
    const delays: number[] = [];
    for (let attempt = 0; attempt < 8; attempt++) {
      const before = sockets.length;
      const started = Date.now();
      sockets[before - 1].drop();
      while (sockets.length === before) await vi.advanceTimersByTimeAsync(50);
      delays.push(Date.now() - started);
    }
    expect(delays.slice(0, 4)).toEqual([250, 500, 1000, 2000]);
    expect(Math.max(...delays)).toBeLessThanOrEqual(10_000);
  });

  it('authenticates with the token provider and renews on "unauthenticated"', async () => {
    const provider = vi.fn(async (force: boolean) => (force ? 'fresh' : 'stale'));
    connection.setTokenProvider(provider);
    const pending = connection.request('get', { path: 'a/b' }, true);
    sockets[0].open();
    await flush();
    const auth = sockets[0].last('auth');
    expect(auth.token).toBe('stale');
    // The stale token is refused: the provider is asked for a fresh one.
    sockets[0].push({ id: auth.id, error: { code: 'unauthenticated', message: 'expired' } });
    await flush();
    const retry = sockets[0].last('auth');
    expect(retry.token).toBe('fresh');
    sockets[0].push({ id: retry.id, result: { uid: 'u1' } });
    await flush();
    expect(connection.state).toBe('connected');
    sockets[0].push({ id: sockets[0].last('get').id, result: { doc: null } });
    await pending;

    sockets[0].push({ type: 'unauthenticated', message: 'revoked' });
    await flush();
    expect(provider).toHaveBeenLastCalledWith(true);
  });

  it('reports a subscription ended by the server once, and forgets it', async () => {
    const onError = vi.fn();
    connection.listen({ doc: 'a/b' }, { onSnapshot: () => undefined, onError });
    sockets[0].open();
    await flush();
    const sub = sockets[0].last('listen').id;
    sockets[0].push({
      type: 'listenError',
      sub,
      error: { code: 'permission-denied', message: 'no' },
    });
    expect(onError).toHaveBeenCalledTimes(1);
    expect(onError.mock.calls[0][0]).toMatchObject({ code: 'permission-denied', message: 'no' });
    sockets[0].drop();
    await vi.advanceTimersByTimeAsync(250);
    sockets[1].open();
    await flush();
    expect(sockets[1].sent.filter((f) => f.op === 'listen')).toHaveLength(0);
  });
});
