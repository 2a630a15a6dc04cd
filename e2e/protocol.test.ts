// The client's data module against the real realtime server, over real sockets:
// writes, queries, live results, transactions, a server killed with -9, and resumption.
import { type ChildProcess, spawn } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { afterEach, describe, expect, it } from 'vitest';
import WebSocket from 'ws';

import type { SocketLike } from '../client/lib/backend/connection';
import {
  addDoc,
  arrayUnion,
  collection,
  createDatabase,
  type Database,
  deleteDoc,
  deleteField,
  doc,
  getDoc,
  getDocs,
  increment,
  limit,
  onSnapshot,
  orderBy,
  query,
  type QuerySnapshot,
  runTransaction,
  serverTimestamp,
  setDoc,
  Timestamp,
  updateDoc,
  where,
  writeBatch,
} from '../client/lib/backend/db';
import { BACKEND_BINARY } from './support/backend';

const SERVER_BINARY = path.join(path.dirname(BACKEND_BINARY), 'src', 'live', 'live_test_server');

interface Server {
  port: number;
  child: ChildProcess;
}

const dataDirs: string[] = [];
const running: ChildProcess[] = [];
const databases: Database[] = [];

async function startServer(dataDir: string, port = 0): Promise<Server> {
  const child = spawn(SERVER_BINARY, ['--data-dir', dataDir, '--port', String(port)], {
    stdio: ['ignore', 'pipe', 'pipe'],
  });
  running.push(child);
  let log = '';
  const found = await new Promise<number>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`server did not start:\n${log}`)), 15_000);
    const onData = (chunk: Buffer) => {
      log += chunk.toString();
      const match = /listening on http:\/\/127\.0\.0\.1:(\d+)\//.exec(log);
      if (match) {
        clearTimeout(timer);
        resolve(Number(match[1]));
      }
    };
    child.stdout?.on('data', onData);
    child.stderr?.on('data', onData);
    child.on('exit', (code) => reject(new Error(`server exited with ${code}:\n${log}`)));
  });
  return { port: found, child };
}

function kill9(server: Server): Promise<void> {
  return new Promise((resolve) => {
    server.child.on('exit', () => resolve());
    server.child.kill('SIGKILL');
  });
}

function freshDataDir(): string {
  const dir = mkdtempSync(path.join(tmpdir(), 'tessiv-protocol-'));
  dataDirs.push(dir);
  return dir;
}

function connect(port: number, token = 'u1'): Database {
  const db = createDatabase(`http://127.0.0.1:${port}`, {
    createSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    initialBackoffMs: 50,
    maxBackoffMs: 200,
  });
  db.setTokenProvider(async () => token);
  databases.push(db);
  return db;
}

function nextSnapshot<T>(
  subscribe: (next: (value: T) => void, fail: (error: unknown) => void) => () => void,
): { next: () => Promise<T>; stop: () => void } {
  const queue: T[] = [];
  const waiters: ((value: T) => void)[] = [];
  const stop = subscribe(
    (value) => {
      const waiter = waiters.shift();
      if (waiter) waiter(value);
      else queue.push(value);
    },
    (error) => {
      throw error;
    },
  );
  return {
    next: () =>
      queue.length > 0
        ? Promise.resolve(queue.shift() as T)
        : new Promise<T>((resolve) => waiters.push(resolve)),
    stop,
  };
}

afterEach(() => {
  for (const db of databases.splice(0)) db.terminate();
  for (const child of running.splice(0)) child.kill('SIGKILL');
  for (const dir of dataDirs.splice(0)) rmSync(dir, { recursive: true, force: true });
});

describe('data module over the realtime protocol', () => {
  it('writes, reads and queries documents with every write kind and server value', async () => {
    const { port } = await startServer(freshDataDir());
    const db = connect(port);
    const post = doc(db, 'orgs/o1/wallPosts/p1');
    await setDoc(post, { text: 'Bonjour', commentCount: 0, createdAt: serverTimestamp() });
    await updateDoc(post, {
      'reactions.😀': arrayUnion('u1'),
      'reactionCounts.😀': increment(1),
      commentCount: increment(1),
      text: deleteField(),
    });
    const snap = await getDoc(post);
    expect(snap.exists()).toBe(true);
    expect(snap.data()).toMatchObject({
      commentCount: 1,
      reactions: { '😀': ['u1'] },
      reactionCounts: { '😀': 1 },
    });
    expect(snap.get('text')).toBeUndefined();
    expect(snap.get('createdAt')).toBeInstanceOf(Timestamp);

    await expect(updateDoc(doc(db, 'orgs/o1/wallPosts/none'), { a: 1 })).rejects.toMatchObject({
      code: 'not-found',
    });
    expect((await getDoc(doc(db, 'orgs/o1/wallPosts/none'))).exists()).toBe(false);

    const checkins = collection(db, 'orgs/o1/checkins');
    for (let week = 1; week <= 5; week++) {
      await setDoc(doc(checkins, `u1_2025-W0${week}`), { userId: 'u1', weekStart: week });
    }
    await addDoc(checkins, { userId: 'u2', weekStart: 9 });
    const page = await getDocs(
      query(checkins, where('userId', '==', 'u1'), orderBy('weekStart', 'desc'), limit(2)),
    );
    expect(page.docs.map((d) => d.id)).toEqual(['u1_2025-W05', 'u1_2025-W04']);

    const batch = writeBatch(db);
    batch.set(doc(db, 'orgs/o1/a/x'), { v: 1 });
    batch.update(doc(db, 'orgs/o1/a/missing'), { v: 2 });
    await expect(batch.commit()).rejects.toMatchObject({ code: 'not-found' });
    expect((await getDoc(doc(db, 'orgs/o1/a/x'))).exists()).toBe(false);

    await deleteDoc(post);
    expect((await getDoc(post)).exists()).toBe(false);
  });

  it('delivers live results with change kinds and runs conflicting transactions', async () => {
    const { port } = await startServer(freshDataDir());
    const db = connect(port);
    const reactions = collection(db, 'orgs/o1/games/g1/reactions');
    const live = nextSnapshot<QuerySnapshot>((next, fail) =>
      onSnapshot(query(reactions, orderBy('createdAt')), next, fail),
    );
    expect((await live.next()).empty).toBe(true);
    await setDoc(doc(reactions, 'r1'), { emoji: '🎉', createdAt: serverTimestamp() });
    const added = await live.next();
    expect(added.docChanges().map((c) => [c.type, c.doc.id])).toEqual([['added', 'r1']]);
    await updateDoc(doc(reactions, 'r1'), { emoji: '🔥' });
    expect((await live.next()).docChanges().map((c) => c.type)).toEqual(['modified']);
    await deleteDoc(doc(reactions, 'r1'));
    const removed = await live.next();
    expect(removed.docChanges().map((c) => c.type)).toEqual(['removed']);
    expect(removed.size).toBe(0);
    live.stop();

    // Five clients increment one counter in transactions: none is lost.
    const counter = 'orgs/o1/counters/c';
    await setDoc(doc(db, counter), { n: 0 });
    const clients = Array.from({ length: 5 }, (_, i) => connect(port, `u${i}`));
    await Promise.all(
      clients.map((client) =>
        runTransaction(client, async (tx) => {
          const current = await tx.get(doc(client, counter));
          tx.update(doc(client, counter), { n: (current.data()?.n as number) + 1 });
        }),
      ),
    );
    expect((await getDoc(doc(db, counter))).data()).toEqual({ n: 5 });
  });

  it('keeps every acknowledged write across kill -9 and resumes subscriptions', async () => {
    const dataDir = freshDataDir();
    let server = await startServer(dataDir);
    const port = server.port;
    const db = connect(port);
    const watcher = connect(port, 'u2');
    const live = nextSnapshot<QuerySnapshot>((next, fail) =>
      onSnapshot(collection(watcher, 'orgs/o1/pairs'), next, fail),
    );
    await live.next();

    // Write load: batches of two documents from several clients, killed mid-way.
    const writers = Array.from({ length: 4 }, (_, i) => connect(port, `w${i}`));
    const acknowledged: string[] = [];
    let stop = false;
    const loops = writers.map(async (client, w) => {
      for (let n = 0; !stop; n++) {
        const id = `w${w}n${n}`;
        const batch = writeBatch(client);
        batch.set(doc(client, `orgs/o1/pairs/${id}a`), { id });
        batch.set(doc(client, `orgs/o1/pairs/${id}b`), { id });
        try {
          await batch.commit();
          acknowledged.push(id);
        } catch (error) {
          expect(error).toMatchObject({ code: 'unavailable' });
          return;
        }
      }
    });
    while (acknowledged.length < 100) await new Promise((r) => setTimeout(r, 10));
    await kill9(server);
    stop = true;
    await Promise.all(loops);

    // While the server is down a write fails at once, and is not applied later.
    await expect(setDoc(doc(db, 'orgs/o1/offline/x'), { v: 1 })).rejects.toMatchObject({
      code: 'unavailable',
    });

    server = await startServer(dataDir, port);
    // The subscription comes back on its own with the complete current result.
    let snapshot = await live.next();
    while (snapshot.size < acknowledged.length * 2) snapshot = await live.next();
    const byId = new Map<string, number>();
    for (const d of snapshot.docs) {
      const id = d.data().id as string;
      byId.set(id, (byId.get(id) ?? 0) + 1);
    }
    for (const id of acknowledged) expect(byId.get(id)).toBe(2);
    for (const [id, count] of byId) expect(count, `half of batch ${id}`).toBe(2);
    expect((await getDoc(doc(db, 'orgs/o1/offline/x'))).exists()).toBe(false);
    live.stop();
  });
});
