// A small stand-in for the backend, for browser tests of the well-being
// screens that must not wait on the real server's features: it serves the
// built client, renews sessions for the accounts it is given, and speaks the
// realtime data protocol (docs/protocol.md) over an in-memory store, with the
// backend's reaction to a flash-mood answer (its counters move).
import { readFileSync, statSync } from 'node:fs';
import { createServer, type IncomingMessage, type Server, type ServerResponse } from 'node:http';
import type { AddressInfo } from 'node:net';
import path from 'node:path';

import { WebSocket, WebSocketServer } from 'ws';

type Json = null | boolean | number | string | Json[] | { [k: string]: Json };
type Fields = Record<string, Json>;
interface StoredDoc {
  fields: Fields;
  version: number;
  createTime: number;
  updateTime: number;
}
interface Query {
  collection: string;
  where?: Array<{ field: string[]; op: string; value: Json }>;
  orderBy?: { field: string[]; direction?: 'asc' | 'desc' };
  limit?: number;
}
interface Listener {
  socket: WebSocket;
  sub: number;
  target: { doc?: string; query?: Query };
  last: string;
}

const micros = (date: Date) => date.getTime() * 1000;
export const time = (date: Date): Json => ({ $time: micros(date) });

function base64url(value: unknown): string {
  return Buffer.from(JSON.stringify(value)).toString('base64url');
}

const CONTENT_TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript',
  '.css': 'text/css',
  '.svg': 'image/svg+xml',
  '.png': 'image/png',
  '.woff2': 'font/woff2',
  '.json': 'application/json',
  '.ico': 'image/x-icon',
  '.webp': 'image/webp',
};

export class FakeBackend {
  readonly docs = new Map<string, StoredDoc>();
  private sequence = 1;
  private readonly listeners = new Set<Listener>();
  private server: Server | null = null;
  private wss: WebSocketServer | null = null;
  url = '';

  constructor(
    private readonly webRoot: string,
    private readonly accounts: Record<string, { orgId: string; email: string }>,
  ) {}

  put(docPath: string, fields: Fields): void {
    const now = Date.now() * 1000;
    const old = this.docs.get(docPath);
    this.docs.set(docPath, {
      fields,
      version: this.sequence++,
      createTime: old?.createTime ?? now,
      updateTime: now,
    });
    this.deliver();
  }

  get(docPath: string): Fields | undefined {
    return this.docs.get(docPath)?.fields;
  }

  async start(): Promise<void> {
    this.server = createServer((req, res) => this.http(req, res));
    this.wss = new WebSocketServer({ server: this.server, path: '/v1/live' });
    this.wss.on('connection', (socket) => {
      socket.on('message', (raw) => this.frame(socket, String(raw)));
      socket.on('close', () => {
        for (const l of [...this.listeners]) if (l.socket === socket) this.listeners.delete(l);
      });
    });
    await new Promise<void>((resolve) => this.server?.listen(0, '127.0.0.1', resolve));
    this.url = `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    for (const client of this.wss?.clients ?? []) client.terminate();
    await new Promise<void>((resolve) => this.wss?.close(() => resolve()));
    await new Promise<void>((resolve) => this.server?.close(() => resolve()));
  }

  /** What a page puts in local storage to start signed in as `uid`. */
  session(uid: string): string {
    return JSON.stringify({ uid, email: this.accounts[uid].email, refreshToken: `refresh-${uid}` });
  }

  // ---- HTTP: sessions and the static client ----

  private http(req: IncomingMessage, res: ServerResponse): void {
    const url = new URL(req.url ?? '/', 'http://x');
    if (req.method === 'POST' && url.pathname === '/v1/auth/refresh') {
      let body = '';
      req.on('data', (c: Buffer) => (body += c.toString()));
      req.on('end', () => {
        const uid = String(JSON.parse(body || '{}').refreshToken ?? '').replace(/^refresh-/, '');
        const account = this.accounts[uid];
        res.setHeader('Content-Type', 'application/json');
        if (!account) {
          res.statusCode = 400;
          res.end(JSON.stringify({ error: { code: 'auth/invalid-refresh-token', message: 'no' } }));
          return;
        }
        const now = Math.floor(Date.now() / 1000);
        const idToken = [
          base64url({ alg: 'none' }),
          base64url({ sub: uid, orgId: account.orgId, iat: now, exp: now + 3600 }),
          'test',
        ].join('.');
        res.end(
          JSON.stringify({
            uid,
            email: account.email,
            idToken,
            refreshToken: `refresh-${uid}`,
            expiresIn: 3600,
          }),
        );
      });
      return;
    }
    this.serveFile(decodeURIComponent(url.pathname), res);
  }

  // The host's path rule: the name, then ".html", then "/index.html", then the start page.
  private serveFile(pathname: string, res: ServerResponse): void {
    const name = pathname.replace(/\/+$/, '') || '/index';
    const candidates = [name, `${name}.html`, `${name}/index.html`, '/index.html'];
    for (const candidate of candidates) {
      const file = path.join(this.webRoot, path.normalize(candidate));
      if (!file.startsWith(this.webRoot)) break;
      try {
        if (!statSync(file).isFile()) continue;
      } catch {
        continue;
      }
      res.setHeader(
        'Content-Type',
        CONTENT_TYPES[path.extname(file)] ?? 'application/octet-stream',
      );
      res.end(readFileSync(file));
      return;
    }
    res.statusCode = 404;
    res.end('not found');
  }

  // ---- The realtime protocol ----

  private frame(socket: WebSocket, text: string): void {
    const frame = JSON.parse(text) as { id: number; op: string; [k: string]: unknown };
    const reply = (result: unknown) => socket.send(JSON.stringify({ id: frame.id, result }));
    const fail = (code: string, message: string) =>
      socket.send(JSON.stringify({ id: frame.id, error: { code, message } }));
    switch (frame.op) {
      case 'auth':
        return reply({});
      case 'get':
        return reply({ doc: this.wire(frame.path as string) });
      case 'query':
        return reply({ docs: this.run(frame.query as Query) });
      case 'listen': {
        const listener: Listener = {
          socket,
          sub: frame.id,
          target: frame.target as Listener['target'],
          last: '',
        };
        reply({});
        this.listeners.add(listener);
        this.push(listener);
        return;
      }
      case 'unlisten':
        for (const l of [...this.listeners]) {
          if (l.socket === socket && l.sub === frame.sub) this.listeners.delete(l);
        }
        return reply({});
      case 'commit': {
        const failure = this.commit(frame.writes as Array<Record<string, unknown>>);
        if (failure) return fail(failure.code, failure.message);
        reply({ sequence: this.sequence, commitTime: Date.now() * 1000 });
        this.deliver();
        return;
      }
      default:
        return fail('invalid-argument', `unknown op ${frame.op}`);
    }
  }

  private wire(docPath: string) {
    const doc = this.docs.get(docPath);
    return doc ? { path: docPath, ...doc } : null;
  }

  private run(q: Query) {
    const depth = q.collection.split('/').length + 1;
    let docs = [...this.docs.keys()]
      .filter((p) => p.startsWith(q.collection + '/') && p.split('/').length === depth)
      .map((p) => this.wire(p)!)
      .filter((d) =>
        (q.where ?? []).every((w) => matches(field(d.fields, w.field), w.op, w.value)),
      );
    if (q.orderBy) {
      const { field: f, direction } = q.orderBy;
      docs = docs.filter((d) => field(d.fields, f) !== undefined);
      docs.sort((a, b) => {
        const order = compare(field(a.fields, f), field(b.fields, f)) || (a.path < b.path ? -1 : 1);
        return direction === 'desc' ? -order : order;
      });
    }
    return q.limit ? docs.slice(0, q.limit) : docs;
  }

  private commit(writes: Array<Record<string, unknown>>): { code: string; message: string } | null {
    for (const w of writes) {
      const current = this.docs.get(w.path as string);
      const pre = w.precondition as { exists?: boolean; version?: number } | undefined;
      if (pre?.exists === false && current) return { code: 'aborted', message: `${w.path} exists` };
      if (pre?.version !== undefined && current?.version !== pre.version) {
        return { code: 'aborted', message: `${w.path} changed` };
      }
      if (w.kind === 'create' && current) return { code: 'already-exists', message: `${w.path}` };
      if (w.kind === 'update' && !current) return { code: 'not-found', message: `${w.path}` };
    }
    for (const w of writes) {
      const docPath = w.path as string;
      const current = this.docs.get(docPath);
      if (w.kind === 'create' || w.kind === 'set') {
        const fields = resolve(w.fields as Fields, {});
        this.put(docPath, w.merge ? { ...current?.fields, ...fields } : fields);
        if (!current) this.react(docPath);
      } else if (w.kind === 'update') {
        const fields = structuredClone(current!.fields);
        for (const u of w.updates as Array<{ field: string[]; value: Json }>) {
          setField(fields, u.field, resolveValue(u.value, field(fields, u.field)));
        }
        this.put(docPath, fields);
      } else if (w.kind === 'delete') {
        this.docs.delete(docPath);
      }
    }
    return null;
  }

  // What the backend does after a flash-mood answer: its counters move.
  private react(created: string): void {
    const match = /^(orgs\/[^/]+\/flashmoods\/[^/]+)\/responses\/[^/]+$/.exec(created);
    const flashMood = match && this.docs.get(match[1]);
    if (!match || !flashMood) return;
    const count = Number(flashMood.fields.responseCount ?? 0);
    this.put(match[1], { ...flashMood.fields, responseCount: count + 1 });
  }

  private deliver(): void {
    for (const l of this.listeners) this.push(l);
  }

  private push(l: Listener): void {
    if (l.socket.readyState !== WebSocket.OPEN) return;
    const body = l.target.doc
      ? { doc: this.wire(l.target.doc) }
      : { docs: this.run(l.target.query!), changes: [] };
    const key = JSON.stringify(body);
    if (key === l.last) return;
    l.last = key;
    l.socket.send(
      JSON.stringify({ type: 'snapshot', sub: l.sub, sequence: this.sequence, ...body }),
    );
  }
}

function field(fields: Fields, segments: string[]): Json | undefined {
  let value: Json | undefined = fields;
  for (const s of segments) {
    if (!value || typeof value !== 'object' || Array.isArray(value)) return undefined;
    value = (value as Fields)[s];
  }
  return value;
}

function setField(fields: Fields, segments: string[], value: Json): void {
  let node = fields;
  for (const s of segments.slice(0, -1)) {
    if (!node[s] || typeof node[s] !== 'object') node[s] = {};
    node = node[s] as Fields;
  }
  node[segments[segments.length - 1]] = value;
}

const comparable = (v: Json | undefined) =>
  v && typeof v === 'object' && '$time' in v ? (v.$time as number) : v;

function compare(a: Json | undefined, b: Json | undefined): number {
  const x = comparable(a) as number | string;
  const y = comparable(b) as number | string;
  return x < y ? -1 : x > y ? 1 : 0;
}

function matches(value: Json | undefined, op: string, expected: Json): boolean {
  const same = (a: Json | undefined, b: Json) => JSON.stringify(a) === JSON.stringify(b);
  if (op === '==') return same(value, expected);
  if (op === 'in') return (expected as Json[]).some((e) => same(value, e));
  if (op === 'array-contains') return Array.isArray(value) && value.some((e) => same(e, expected));
  const order = compare(value, expected);
  return { '<': order < 0, '<=': order <= 0, '>': order > 0, '>=': order >= 0 }[op] ?? false;
}

function resolveValue(value: Json, current: Json | undefined): Json {
  if (value && typeof value === 'object' && !Array.isArray(value)) {
    if ('$serverTimestamp' in value) return { $time: Date.now() * 1000 };
    if ('$increment' in value) return Number(current ?? 0) + Number(value.$increment);
    if ('$arrayUnion' in value) {
      const list = Array.isArray(current) ? [...current] : [];
      for (const e of value.$arrayUnion as Json[])
        if (!list.some((x) => JSON.stringify(x) === JSON.stringify(e))) list.push(e);
      return list;
    }
    if ('$time' in value || '$map' in value) return value;
    return resolve(
      value as Fields,
      current && typeof current === 'object' ? (current as Fields) : {},
    );
  }
  return value;
}

function resolve(fields: Fields, current: Fields): Fields {
  const out: Fields = {};
  for (const [k, v] of Object.entries(fields)) out[k] = resolveValue(v, current[k]);
  return out;
}
