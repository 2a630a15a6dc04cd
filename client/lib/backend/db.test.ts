import { describe, expect, it, vi } from 'vitest';

import type { SocketLike } from './connection';
import {
  arrayRemove,
  arrayUnion,
  collection,
  Database,
  deleteField,
  doc,
  FieldPath,
  increment,
  newDocumentId,
  orderBy,
  query,
  runTransaction,
  serverTimestamp,
  setDoc,
  startAfter,
  Timestamp,
  updateDoc,
  where,
  limit,
  getDocs,
} from './db';
import { decodeValue, encodeFields } from './values';

type Frame = Record<string, unknown>;

// A socket whose server answers each request with `answer`.
function databaseWith(answer: (frame: Frame) => Frame): { db: Database; sent: Frame[] } {
  const sent: Frame[] = [];
  const db = new Database({
    url: 'ws://test/v1/live',
    createSocket: () => {
      const socket: SocketLike = {
        readyState: 0,
        send(data: string) {
          const frame = JSON.parse(data) as Frame;
          sent.push(frame);
          queueMicrotask(() =>
            socket.onmessage?.({ data: JSON.stringify({ id: frame.id, ...answer(frame) }) }),
          );
        },
        close: () => undefined,
        onopen: null,
        onmessage: null,
        onclose: null,
        onerror: null,
      };
      queueMicrotask(() => {
        (socket as { readyState: number }).readyState = 1;
        socket.onopen?.({});
      });
      return socket;
    },
  });
  return { db, sent };
}

describe('values on the wire', () => {
  it('keeps types, emoji keys and timestamps, and wraps $-keyed maps', () => {
    const at = Timestamp.fromMicros(1_765_800_000_123_456);
    const data = {
      n: 3,
      d: 2.5,
      s: 'Zoé',
      at,
      reactions: { '😀': ['u1'] },
      priced: { $price: 3 },
      nested: [{ x: null }],
      skipped: undefined,
    };
    const wire = encodeFields(data);
    expect(wire).toEqual({
      n: 3,
      d: 2.5,
      s: 'Zoé',
      at: { $time: 1_765_800_000_123_456 },
      reactions: { '😀': ['u1'] },
      priced: { $map: { $price: 3 } },
      nested: [{ x: null }],
    });
    const back = decodeValue(wire) as Record<string, unknown>;
    expect((back.at as Timestamp).isEqual(at)).toBe(true);
    expect(back.priced).toEqual({ $price: 3 });
  });

  it('encodes server values and refuses them where they cannot apply', () => {
    expect(
      encodeFields({
        a: serverTimestamp(),
        b: increment(-1),
        c: arrayUnion('x'),
        d: arrayRemove('y'),
        e: deleteField(),
      }),
    ).toEqual({
      a: { $serverTimestamp: true },
      b: { $increment: -1 },
      c: { $arrayUnion: ['x'] },
      d: { $arrayRemove: ['y'] },
      e: { $delete: true },
    });
    expect(() => encodeFields({ list: [serverTimestamp()] })).toThrow(/not allowed at list\[0\]/);
    expect(() => encodeFields({ n: Number.NaN })).toThrow(/finite/);
    expect(() => encodeFields({ f: () => 1 })).toThrow(/Unsupported value at f/);
  });
});

describe('Timestamp', () => {
  it('converts between dates, milliseconds and microseconds without drift', () => {
    const t = Timestamp.fromMillis(1_700_000_000_123.5);
    expect(t.seconds).toBe(1_700_000_000);
    expect(t.nanoseconds).toBe(123_500_000);
    expect(t.toMillis()).toBe(1_700_000_000_123.5);
    expect(t.toDate().getTime()).toBe(1_700_000_000_123); // Dates hold whole milliseconds.
    expect(Timestamp.fromMicros(t.toMicros()).isEqual(t)).toBe(true);
    expect(Timestamp.fromMillis(-1).seconds).toBe(-1);
    expect(Timestamp.fromMillis(-1).nanoseconds).toBe(999_000_000);
    expect(Timestamp.fromMillis(5) < Timestamp.fromMillis(6)).toBe(true);
  });
});

describe('references and queries', () => {
  it('builds paths, generated ids and query frames', async () => {
    const { db, sent } = databaseWith(() => ({ result: { docs: [] } }));
    const users = collection(db, 'orgs', 'o1', 'users');
    expect(doc(users, 'u1').path).toBe('orgs/o1/users/u1');
    expect(doc(db, 'orgs/o1').id).toBe('o1');
    expect(newDocumentId()).toMatch(/^[A-Za-z0-9]{20}$/);
    expect(() => doc(db, 'orgs')).toThrow(/not a document path/);
    expect(() => collection(db, 'orgs//x')).toThrow(/empty segment/);
    expect(() => where('s', 'in', new Array(31).fill(1))).toThrow(/1 to 30/);

    const cursorDoc = {
      id: 'e1',
      get: (field: string | FieldPath) =>
        (field as FieldPath).segments[0] === 'startAt' ? Timestamp.fromMicros(5) : undefined,
    } as unknown as Parameters<typeof startAfter>[0];
    await getDocs(
      query(
        collection(db, 'orgs/o1/events'),
        where('status', '==', 'past'),
        where('reactions.😀', 'array-contains', 'u1'),
        orderBy('startAt', 'desc'),
        startAfter(cursorDoc),
        limit(10),
      ),
    );
    expect(sent.find((f) => f.op === 'query')?.query).toEqual({
      collection: 'orgs/o1/events',
      where: [
        { field: ['status'], op: '==', value: 'past' },
        { field: ['reactions', '😀'], op: 'array-contains', value: 'u1' },
      ],
      orderBy: { field: ['startAt'], direction: 'desc' },
      startAfter: { value: { $time: 5 }, id: 'e1' },
      limit: 10,
    });
    db.terminate();
  });

  it('updates fields by path, emoji and dotted keys included', async () => {
    const { db, sent } = databaseWith(() => ({ result: { sequence: 1 } }));
    const ref = doc(db, 'orgs/o1/wallPosts/p1');
    await updateDoc(ref, { 'reactions.😀': arrayUnion('u1'), commentCount: increment(1) });
    await updateDoc(ref, new FieldPath('seen', 'a.b'), true, 'other', 1);
    await setDoc(ref, { seen: { p1: true } }, { merge: true });
    const commits = sent.filter((f) => f.op === 'commit').map((f) => f.writes);
    expect(commits[0]).toEqual([
      {
        kind: 'update',
        path: 'orgs/o1/wallPosts/p1',
        updates: [
          { field: ['reactions', '😀'], value: { $arrayUnion: ['u1'] } },
          { field: ['commentCount'], value: { $increment: 1 } },
        ],
      },
    ]);
    expect((commits[1] as Frame[])[0].updates).toEqual([
      { field: ['seen', 'a.b'], value: true },
      { field: ['other'], value: 1 },
    ]);
    expect((commits[2] as Frame[])[0]).toMatchObject({ kind: 'set', merge: true });
    db.terminate();
  });
});

describe('runTransaction', () => {
  it('commits reads as preconditions and retries aborted commits up to 5 attempts', async () => {
    let commits = 0;
    const { db, sent } = databaseWith((frame) => {
      if (frame.op === 'auth') return { result: {} };
      if (frame.op === 'get') {
        return frame.path === 'c/read'
          ? { result: { doc: { path: 'c/read', fields: { n: 1 }, version: 7 } } }
          : { result: { doc: null } };
      }
      commits++;
      return { error: { code: 'aborted', message: 'conflict' } };
    });
    const body = vi.fn(async (tx: Parameters<Parameters<typeof runTransaction>[1]>[0]) => {
      const read = await tx.get(doc(db, 'c/read'));
      await tx.get(doc(db, 'c/missing'));
      tx.set(doc(db, 'c/missing'), { n: (read.data()?.n as number) + 1 });
    });
    await expect(runTransaction(db, body)).rejects.toMatchObject({ code: 'aborted' });
    expect(body).toHaveBeenCalledTimes(5);
    expect(commits).toBe(5);
    const commit = sent.find((f) => f.op === 'commit');
    expect(commit?.transaction).toBe(true);
    expect(commit?.writes).toEqual([
      {
        kind: 'set',
        path: 'c/missing',
        fields: { n: 2 },
        merge: false,
        precondition: { exists: false },
      },
      { kind: 'verify', path: 'c/read', precondition: { version: 7 } },
    ]);
    db.terminate();
  });

  it('passes other failures through without retrying', async () => {
    const { db } = databaseWith(() => ({ error: { code: 'permission-denied', message: 'no' } }));
    const body = vi.fn(async (tx: Parameters<Parameters<typeof runTransaction>[1]>[0]) => {
      tx.set(doc(db, 'c/x'), {});
    });
    await expect(runTransaction(db, body)).rejects.toMatchObject({ code: 'permission-denied' });
    expect(body).toHaveBeenCalledTimes(1);
    db.terminate();
  });
});
