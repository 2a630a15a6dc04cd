// The document database as the service modules use it: references, queries, reads,
// live subscriptions, writes, batches and transactions over the live connection.
import { BackendError } from './errors';
import {
  Connection,
  type ConnectionOptions,
  type ConnectionState,
  type Frame,
  type TokenProvider,
} from './connection';
import {
  decodeValue,
  encodeFields,
  encodeValue,
  FieldPath,
  type JsonValue,
  toFieldSegments,
  valuesEqual,
} from './values';

export { Timestamp } from './timestamp';
export {
  arrayRemove,
  arrayUnion,
  deleteField,
  FieldPath,
  FieldValue,
  increment,
  serverTimestamp,
} from './values';
export type { ConnectionState, TokenProvider } from './connection';

export type DocumentData = Record<string, unknown>;
export type Unsubscribe = () => void;

export class Database {
  readonly connection: Connection;

  constructor(options: ConnectionOptions) {
    this.connection = new Connection(options);
  }

  // The access layer hands over its tokens here; called again on every sign-in change.
  setTokenProvider(provider: TokenProvider | null): void {
    this.connection.setTokenProvider(provider);
  }

  onConnectionStateChange(observer: (state: ConnectionState) => void): Unsubscribe {
    return this.connection.onStateChange(observer);
  }

  terminate(): void {
    this.connection.close();
  }
}

// "http://host:port" → "ws://host:port/v1/live".
export function liveUrl(baseUrl: string): string {
  const url = new URL('/v1/live', baseUrl);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  return url.toString();
}

export function createDatabase(
  baseUrl: string,
  options: Partial<ConnectionOptions> = {},
): Database {
  return new Database({ ...options, url: liveUrl(baseUrl) });
}

// ---- References ----

const ID_CHARS = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789';

// 20 characters of [A-Za-z0-9], uniformly drawn.
export function newDocumentId(): string {
  let id = '';
  const bytes = new Uint8Array(40);
  while (id.length < 20) {
    crypto.getRandomValues(bytes);
    for (const b of bytes) {
      // 248 = 4 × 62: dropping larger bytes keeps every character equally likely.
      if (b < 248 && id.length < 20) id += ID_CHARS[b % 62];
    }
  }
  return id;
}

function splitPath(parts: string[]): string[] {
  const segments = parts.flatMap((p) => {
    if (typeof p !== 'string')
      throw new BackendError('invalid-argument', 'Path segments must be strings');
    return p.split('/');
  });
  if (segments.some((s) => s === '')) {
    throw new BackendError('invalid-argument', `Invalid path "${parts.join('/')}": empty segment`);
  }
  return segments;
}

export class DocumentReference<T = DocumentData> {
  readonly type = 'document';
  constructor(
    readonly db: Database,
    readonly path: string,
  ) {}
  get id(): string {
    return this.path.slice(this.path.lastIndexOf('/') + 1);
  }
  get parent(): CollectionReference<T> {
    return new CollectionReference<T>(this.db, this.path.slice(0, this.path.lastIndexOf('/')));
  }
}

export class Query<T = DocumentData> {
  // Carries the document type only for the compiler.
  declare readonly documentType?: T;
  constructor(
    readonly db: Database,
    readonly path: string,
    readonly constraints: readonly QueryConstraint[] = [],
  ) {}
}

export class CollectionReference<T = DocumentData> extends Query<T> {
  readonly type = 'collection';
  get id(): string {
    return this.path.slice(this.path.lastIndexOf('/') + 1);
  }
}

export function collection<T = DocumentData>(
  parent: Database | DocumentReference<DocumentData>,
  ...pathSegments: string[]
): CollectionReference<T> {
  const base = parent instanceof Database ? [] : [parent.path];
  const db = parent instanceof Database ? parent : parent.db;
  const segments = splitPath([...base, ...pathSegments]);
  if (segments.length % 2 !== 1) {
    throw new BackendError('invalid-argument', `"${segments.join('/')}" is not a collection path`);
  }
  return new CollectionReference<T>(db, segments.join('/'));
}

export function doc<T = DocumentData>(
  parent: Database | CollectionReference<T> | DocumentReference<DocumentData>,
  ...pathSegments: string[]
): DocumentReference<T> {
  const db = parent instanceof Database ? parent : parent.db;
  const base = parent instanceof Database ? [] : [parent.path];
  if (parent instanceof CollectionReference && pathSegments.length === 0) {
    pathSegments = [newDocumentId()];
  }
  const segments = splitPath([...base, ...pathSegments]);
  if (segments.length % 2 !== 0) {
    throw new BackendError('invalid-argument', `"${segments.join('/')}" is not a document path`);
  }
  return new DocumentReference<T>(db, segments.join('/'));
}

// ---- Query constraints ----

export type WhereFilterOp = '==' | 'in' | 'array-contains' | '<' | '<=' | '>' | '>=';

export type QueryConstraint =
  | { kind: 'where'; field: string[]; op: WhereFilterOp; value: unknown }
  | { kind: 'orderBy'; field: string[]; direction: 'asc' | 'desc' }
  | { kind: 'limit'; limit: number }
  | { kind: 'startAfter'; snapshot: DocumentSnapshot<unknown> };

export function where(
  field: string | FieldPath,
  op: WhereFilterOp,
  value: unknown,
): QueryConstraint {
  if (op === 'in' && (!Array.isArray(value) || value.length === 0 || value.length > 30)) {
    throw new BackendError('invalid-argument', "'in' filters need an array of 1 to 30 values");
  }
  return { kind: 'where', field: toFieldSegments(field), op, value };
}

export function orderBy(
  field: string | FieldPath,
  direction: 'asc' | 'desc' = 'asc',
): QueryConstraint {
  return { kind: 'orderBy', field: toFieldSegments(field), direction };
}

export function limit(n: number): QueryConstraint {
  if (!Number.isInteger(n) || n <= 0) {
    throw new BackendError('invalid-argument', `limit() needs a positive integer, got ${n}`);
  }
  return { kind: 'limit', limit: n };
}

export function startAfter(snapshot: DocumentSnapshot<unknown>): QueryConstraint {
  return { kind: 'startAfter', snapshot };
}

export function query<T>(base: Query<T>, ...constraints: QueryConstraint[]): Query<T> {
  return new Query<T>(base.db, base.path, [...base.constraints, ...constraints]);
}

function encodeQuery(q: Query<unknown>): Frame {
  const out: Frame = { collection: q.path };
  const filters: Frame[] = [];
  let order: { field: string[]; direction: 'asc' | 'desc' } | undefined;
  for (const c of q.constraints) {
    if (c.kind === 'where') {
      filters.push({
        field: c.field,
        op: c.op,
        value: encodeValue(c.value, false, c.field.join('.')),
      });
    } else if (c.kind === 'orderBy') {
      if (order) throw new BackendError('invalid-argument', 'Only one orderBy() per query');
      order = { field: c.field, direction: c.direction };
    } else if (c.kind === 'limit') {
      out.limit = c.limit;
    }
  }
  if (filters.length > 0) out.where = filters;
  if (order) out.orderBy = order;
  const cursor = q.constraints.find((c) => c.kind === 'startAfter');
  if (cursor) {
    if (!order) throw new BackendError('invalid-argument', 'startAfter() needs an orderBy()');
    const value = cursor.snapshot.get(new FieldPath(...order.field));
    if (value === undefined) {
      throw new BackendError('invalid-argument', 'startAfter() document lacks the order field');
    }
    out.startAfter = { value: encodeValue(value, false, 'startAfter'), id: cursor.snapshot.id };
  }
  return out;
}

// ---- Snapshots ----

interface WireDocument {
  path: string;
  fields: Record<string, JsonValue>;
  version: number;
  createTime: number;
  updateTime: number;
}

export class DocumentSnapshot<T = DocumentData> {
  private readonly decoded: DocumentData | undefined;
  constructor(
    readonly ref: DocumentReference<T>,
    private readonly wire: WireDocument | null,
  ) {
    this.decoded = wire ? (decodeValue(wire.fields) as DocumentData) : undefined;
  }
  get id(): string {
    return this.ref.id;
  }
  get version(): number | null {
    return this.wire?.version ?? null;
  }
  exists(): boolean {
    return this.wire !== null;
  }
  data(): T | undefined {
    return this.decoded as T | undefined;
  }
  get(field: string | FieldPath): unknown {
    let value: unknown = this.decoded;
    for (const key of toFieldSegments(field)) {
      if (value === null || typeof value !== 'object' || Array.isArray(value)) return undefined;
      value = (value as DocumentData)[key];
    }
    return value;
  }
}

export class QueryDocumentSnapshot<T = DocumentData> extends DocumentSnapshot<T> {
  override data(): T {
    return super.data() as T;
  }
}

export type DocumentChangeType = 'added' | 'modified' | 'removed';

export interface DocumentChange<T = DocumentData> {
  type: DocumentChangeType;
  doc: QueryDocumentSnapshot<T>;
  oldIndex: number;
  newIndex: number;
}

export class QuerySnapshot<T = DocumentData> {
  constructor(
    readonly query: Query<T>,
    readonly docs: QueryDocumentSnapshot<T>[],
    private readonly changes: DocumentChange<T>[],
  ) {}
  get size(): number {
    return this.docs.length;
  }
  get empty(): boolean {
    return this.docs.length === 0;
  }
  forEach(callback: (doc: QueryDocumentSnapshot<T>) => void): void {
    this.docs.forEach((d) => callback(d));
  }
  docChanges(): DocumentChange<T>[] {
    return this.changes;
  }
}

function toDocs<T>(q: Query<T>, wire: WireDocument[]): QueryDocumentSnapshot<T>[] {
  return wire.map((w) => new QueryDocumentSnapshot<T>(new DocumentReference<T>(q.db, w.path), w));
}

// Changes between two complete results, by document path and content.
export function diffResults<T>(
  previous: QueryDocumentSnapshot<T>[],
  next: QueryDocumentSnapshot<T>[],
): DocumentChange<T>[] {
  const before = new Map(previous.map((d, i) => [d.ref.path, { d, i }]));
  const after = new Set(next.map((d) => d.ref.path));
  const changes: DocumentChange<T>[] = [];
  previous.forEach((d, i) => {
    if (!after.has(d.ref.path))
      changes.push({ type: 'removed', doc: d, oldIndex: i, newIndex: -1 });
  });
  next.forEach((d, i) => {
    const old = before.get(d.ref.path);
    if (!old) changes.push({ type: 'added', doc: d, oldIndex: -1, newIndex: i });
    else if (old.d.version !== d.version || !valuesEqual(old.d.data(), d.data())) {
      changes.push({ type: 'modified', doc: d, oldIndex: old.i, newIndex: i });
    }
  });
  return changes;
}

// ---- Reads ----

export async function getDoc<T>(ref: DocumentReference<T>): Promise<DocumentSnapshot<T>> {
  return readDoc(ref, false);
}

// Transaction reads may see commits the server has accepted but not yet made durable;
// the commit that follows them is acknowledged only after those.
async function readDoc<T>(
  ref: DocumentReference<T>,
  forTransaction: boolean,
): Promise<DocumentSnapshot<T>> {
  const frame = forTransaction ? { path: ref.path, transaction: true } : { path: ref.path };
  const result = await ref.db.connection.request('get', frame, true);
  return new DocumentSnapshot<T>(ref, (result.doc as WireDocument | null) ?? null);
}

export async function getDocs<T>(q: Query<T>): Promise<QuerySnapshot<T>> {
  const result = await q.db.connection.request('query', { query: encodeQuery(q) }, true);
  const docs = toDocs(q, (result.docs as WireDocument[]) ?? []);
  return new QuerySnapshot<T>(q, docs, diffResults([], docs));
}

type ErrorCallback = (error: BackendError) => void;

export function onSnapshot<T>(
  ref: DocumentReference<T>,
  onNext: (snapshot: DocumentSnapshot<T>) => void,
  onError?: ErrorCallback,
): Unsubscribe;
export function onSnapshot<T>(
  q: Query<T>,
  onNext: (snapshot: QuerySnapshot<T>) => void,
  onError?: ErrorCallback,
): Unsubscribe;
export function onSnapshot<T>(
  target: DocumentReference<T> | Query<T>,
  onNextAny: ((snapshot: DocumentSnapshot<T>) => void) | ((snapshot: QuerySnapshot<T>) => void),
  onError?: ErrorCallback,
): Unsubscribe {
  const onNext = onNextAny as (snapshot: DocumentSnapshot<T> | QuerySnapshot<T>) => void;
  const report: ErrorCallback =
    onError ?? ((error) => console.error('[db] Subscription error:', error));
  let active = true;
  if (target instanceof DocumentReference) {
    let lastVersion: number | null | undefined;
    return guard(
      target.db.connection.listen(
        { doc: target.path },
        {
          onSnapshot: (frame) => {
            const wire = (frame.doc as WireDocument | null) ?? null;
            const version = wire?.version ?? null;
            // A resubscription after a reconnect repeats an unchanged result: skip it.
            if (!active || version === lastVersion) return;
            lastVersion = version;
            onNext(new DocumentSnapshot<T>(target, wire));
          },
          onError: (error) => active && report(error),
        },
      ),
    );
  }
  let previous: QueryDocumentSnapshot<T>[] | null = null;
  let body: Frame;
  try {
    body = encodeQuery(target);
  } catch (error) {
    queueMicrotask(() => report(error as BackendError));
    return () => undefined;
  }
  return guard(
    target.db.connection.listen(
      { query: body },
      {
        onSnapshot: (frame) => {
          if (!active) return;
          const docs = toDocs(target, (frame.docs as WireDocument[]) ?? []);
          const changes = diffResults(previous ?? [], docs);
          if (previous !== null && changes.length === 0) return;
          previous = docs;
          onNext(new QuerySnapshot<T>(target, docs, changes));
        },
        onError: (error) => active && report(error),
      },
    ),
  );

  function guard(stop: Unsubscribe): Unsubscribe {
    return () => {
      active = false;
      stop();
    };
  }
}

// ---- Writes ----

export interface SetOptions {
  merge?: boolean;
}

type WireWrite = Frame & { path: string };

function setWrite(
  ref: DocumentReference<unknown>,
  data: DocumentData,
  options?: SetOptions,
): WireWrite {
  return {
    kind: 'set',
    path: ref.path,
    fields: encodeFields(data),
    merge: options?.merge === true,
  };
}

function updateWrite(
  ref: DocumentReference<unknown>,
  fieldsOrField: DocumentData | string | FieldPath,
  rest: unknown[],
): WireWrite {
  const pairs: [string | FieldPath, unknown][] = [];
  if (typeof fieldsOrField === 'string' || fieldsOrField instanceof FieldPath) {
    pairs.push([fieldsOrField, rest[0]]);
    for (let i = 1; i < rest.length; i += 2) {
      pairs.push([rest[i] as string | FieldPath, rest[i + 1]]);
    }
  } else {
    for (const [k, v] of Object.entries(fieldsOrField)) pairs.push([k, v]);
  }
  if (pairs.length === 0)
    throw new BackendError('invalid-argument', 'updateDoc() needs at least one field');
  const updates = pairs.map(([field, value]) => {
    const segments = toFieldSegments(field);
    return { field: segments, value: encodeValue(value, true, segments.join('.')) };
  });
  return { kind: 'update', path: ref.path, updates };
}

async function commit(db: Database, writes: WireWrite[], transaction = false): Promise<void> {
  if (writes.length === 0) return;
  await db.connection.request('commit', transaction ? { writes, transaction } : { writes }, false);
}

export async function setDoc<T>(
  ref: DocumentReference<T>,
  data: DocumentData,
  options?: SetOptions,
): Promise<void> {
  await commit(ref.db, [setWrite(ref, data, options)]);
}

export async function addDoc<T>(
  ref: CollectionReference<T>,
  data: DocumentData,
): Promise<DocumentReference<T>> {
  const created = doc(ref);
  await commit(ref.db, [{ kind: 'create', path: created.path, fields: encodeFields(data) }]);
  return created;
}

export async function updateDoc<T>(
  ref: DocumentReference<T>,
  fieldsOrField: DocumentData | string | FieldPath,
  ...rest: unknown[]
): Promise<void> {
  await commit(ref.db, [updateWrite(ref, fieldsOrField, rest)]);
}

export async function deleteDoc<T>(ref: DocumentReference<T>): Promise<void> {
  await commit(ref.db, [{ kind: 'delete', path: ref.path }]);
}

// The write verbs that batches and transactions share: each records one wire write.
abstract class WriteRecorder {
  readonly writes: WireWrite[] = [];

  set<T>(ref: DocumentReference<T>, data: DocumentData, options?: SetOptions): this {
    this.writes.push(setWrite(ref, data, options));
    return this;
  }
  update<T>(
    ref: DocumentReference<T>,
    fields: DocumentData | string | FieldPath,
    ...rest: unknown[]
  ): this {
    this.writes.push(updateWrite(ref, fields, rest));
    return this;
  }
  delete<T>(ref: DocumentReference<T>): this {
    this.writes.push({ kind: 'delete', path: ref.path });
    return this;
  }
}

export class WriteBatch extends WriteRecorder {
  private committed = false;
  constructor(private readonly db: Database) {
    super();
  }

  async commit(): Promise<void> {
    if (this.committed)
      throw new BackendError('failed-precondition', 'This batch was already committed');
    this.committed = true;
    await commit(this.db, this.writes);
  }
}

export function writeBatch(db: Database): WriteBatch {
  return new WriteBatch(db);
}

// ---- Transactions ----

const MAX_TRANSACTION_ATTEMPTS = 5;

export class Transaction extends WriteRecorder {
  private readonly reads = new Map<string, number | null>();

  constructor(private readonly db: Database) {
    super();
  }

  async get<T>(ref: DocumentReference<T>): Promise<DocumentSnapshot<T>> {
    if (this.writes.length > 0) {
      throw new BackendError(
        'invalid-argument',
        'A transaction must do all its reads before its writes',
      );
    }
    const snapshot = await readDoc(ref, true);
    const previous = this.reads.get(ref.path);
    if (previous !== undefined && previous !== snapshot.version) {
      throw new BackendError('aborted', `${ref.path} changed during the transaction`);
    }
    this.reads.set(ref.path, snapshot.version);
    return snapshot;
  }

  // Each document read is checked at commit: on its first write, or by a verify write.
  preparedWrites(): WireWrite[] {
    const out: WireWrite[] = [];
    const checked = new Set<string>();
    const precondition = (path: string) => {
      const version = this.reads.get(path);
      return version === null ? { exists: false } : { version };
    };
    for (const w of this.writes) {
      if (this.reads.has(w.path) && !checked.has(w.path)) {
        checked.add(w.path);
        out.push({ ...w, precondition: precondition(w.path) });
      } else {
        out.push(w);
      }
    }
    for (const path of this.reads.keys()) {
      if (!checked.has(path)) out.push({ kind: 'verify', path, precondition: precondition(path) });
    }
    return out;
  }
}

// Runs `fn` and commits what it wrote if nothing it read has changed since; otherwise
// runs it again, at most 5 attempts in all. `fn` may therefore run more than once.
export async function runTransaction<R>(
  db: Database,
  fn: (transaction: Transaction) => Promise<R>,
): Promise<R> {
  let lastError: unknown;
  for (let attempt = 0; attempt < MAX_TRANSACTION_ATTEMPTS; attempt++) {
    const transaction = new Transaction(db);
    try {
      const result = await fn(transaction);
      await commit(db, transaction.preparedWrites(), true);
      return result;
    } catch (error) {
      lastError = error;
      if (!(error instanceof BackendError) || error.code !== 'aborted') throw error;
    }
  }
  throw lastError;
}
