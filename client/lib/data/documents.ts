// The document functions the client's own services use, taken from the
// access layer. Its public index is the place to get them; while it does not
// re-export the data module yet, they come from that module directly. Both
// are read through namespace views, so the services build either way and a
// missing function fails loudly at its first call.
import * as backend from '@/lib/backend';
import * as dataModule from '@/lib/backend/db';

export interface DocSnapshot {
  id: string;
  exists: () => boolean;
  data: () => Record<string, unknown> | undefined;
}

export interface QuerySnapshot {
  docs: DocSnapshot[];
}

type Ref = unknown;
type Constraint = unknown;

interface DataModule {
  db: unknown;
  doc: (db: unknown, path: string) => Ref;
  collection: (db: unknown, path: string) => Ref;
  query: (ref: Ref, ...constraints: Constraint[]) => Ref;
  where: (field: string, op: string, value: unknown) => Constraint;
  getDoc: (ref: Ref) => Promise<DocSnapshot>;
  getDocs: (ref: Ref) => Promise<QuerySnapshot>;
  onSnapshot: (
    ref: Ref,
    next: (snapshot: DocSnapshot & QuerySnapshot) => void,
    error?: (error: unknown) => void,
  ) => () => void;
  updateDoc: (ref: Ref, data: Record<string, unknown>) => Promise<void>;
  serverTimestamp: () => unknown;
}

const FUNCTIONS = [
  'doc',
  'collection',
  'query',
  'where',
  'getDoc',
  'getDocs',
  'onSnapshot',
  'updateDoc',
  'serverTimestamp',
] as const;

function data(): DataModule {
  const index = backend as unknown as Partial<DataModule>;
  const direct = dataModule as unknown as Partial<DataModule>;
  const picked: Partial<DataModule> = { db: index.db };
  for (const name of FUNCTIONS) {
    const fn = index[name] ?? direct[name];
    if (typeof fn !== 'function') throw new Error(`The access layer does not provide ${name}`);
    (picked as Record<string, unknown>)[name] = fn;
  }
  return picked as DataModule;
}

export type Filter = [field: string, op: '==' | 'in' | 'array-contains', value: unknown];

/** A record: the document's fields plus its id. */
export type WithId<T> = T & { id: string };

function withId<T>(snap: DocSnapshot): WithId<T> {
  return { ...(snap.data() as T), id: snap.id };
}

function collectionRef(path: string, filters: readonly Filter[]): Ref {
  const m = data();
  const ref = m.collection(m.db, path);
  if (filters.length === 0) return ref;
  return m.query(ref, ...filters.map(([field, op, value]) => m.where(field, op, value)));
}

/** Live document: null while it does not exist. Returns the function that ends it. */
export function watchDoc<T>(
  path: string,
  onData: (value: WithId<T> | null) => void,
  onError?: (error: unknown) => void,
): () => void {
  const m = data();
  return m.onSnapshot(
    m.doc(m.db, path),
    (snap) => onData(snap.exists() ? withId<T>(snap) : null),
    onError,
  );
}

/** Live collection (optionally filtered), each record with its id. */
export function watchCollection<T>(
  path: string,
  filters: readonly Filter[],
  onData: (values: WithId<T>[]) => void,
  onError?: (error: unknown) => void,
): () => void {
  return data().onSnapshot(
    collectionRef(path, filters),
    (snap) => onData(snap.docs.map((d) => withId<T>(d))),
    onError,
  );
}

export async function readDoc<T>(path: string): Promise<WithId<T> | null> {
  const m = data();
  const snap = await m.getDoc(m.doc(m.db, path));
  return snap.exists() ? withId<T>(snap) : null;
}

export async function readCollection<T>(
  path: string,
  filters: readonly Filter[] = [],
): Promise<WithId<T>[]> {
  const snap = await data().getDocs(collectionRef(path, filters));
  return snap.docs.map((d) => withId<T>(d));
}

/** Updates fields of an existing document; dotted keys reach into maps. */
export function patchDoc(path: string, fields: Record<string, unknown>): Promise<void> {
  const m = data();
  return m.updateDoc(m.doc(m.db, path), fields);
}

export function serverTime(): unknown {
  return data().serverTimestamp();
}
