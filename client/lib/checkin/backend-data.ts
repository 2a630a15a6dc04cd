// The document operations the well-being services need (ordered and limited
// queries, transactions, creates), over the access layer's data module. The
// access layer's public index does not re-export these yet, so they are taken
// from its data module directly and kept behind this one small surface; the
// services and their tests depend only on it.
import { db } from '@/lib/backend';
import {
  addDoc,
  collection,
  doc,
  type DocumentSnapshot,
  getDoc,
  getDocs,
  limit,
  onSnapshot,
  orderBy,
  query,
  type QueryConstraint,
  runTransaction,
  serverTimestamp,
  setDoc,
  where,
  type WhereFilterOp,
} from '@/lib/backend/db';

export type Data = Record<string, unknown>;
export interface StoredDoc {
  id: string;
  data: Data;
}

export interface QueryShape {
  where?: ReadonlyArray<readonly [field: string, op: WhereFilterOp, value: unknown]>;
  orderBy?: readonly [field: string, direction: 'asc' | 'desc'];
  limit?: number;
}

export interface TransactionView {
  get(path: string): Promise<StoredDoc | null>;
  set(path: string, data: Data): void;
}

export interface DataAccess {
  getDocument(path: string): Promise<StoredDoc | null>;
  watchDocument(
    path: string,
    onData: (doc: StoredDoc | null) => void,
    onError: (error: unknown) => void,
  ): () => void;
  queryDocuments(collectionPath: string, shape: QueryShape): Promise<StoredDoc[]>;
  watchQuery(
    collectionPath: string,
    shape: QueryShape,
    onData: (docs: StoredDoc[]) => void,
    onError: (error: unknown) => void,
  ): () => void;
  addDocument(collectionPath: string, data: Data): Promise<string>;
  setDocument(path: string, data: Data): Promise<void>;
  transaction<R>(fn: (tx: TransactionView) => Promise<R>): Promise<R>;
  serverTimestamp(): unknown;
}

function stored(snap: DocumentSnapshot<Data>): StoredDoc | null {
  return snap.exists() ? { id: snap.id, data: snap.data() ?? {} } : null;
}

function buildQuery(collectionPath: string, shape: QueryShape) {
  const constraints: QueryConstraint[] = [];
  for (const [field, op, value] of shape.where ?? []) constraints.push(where(field, op, value));
  if (shape.orderBy) constraints.push(orderBy(shape.orderBy[0], shape.orderBy[1]));
  if (shape.limit !== undefined) constraints.push(limit(shape.limit));
  return query(collection<Data>(db, collectionPath), ...constraints);
}

export const dataAccess: DataAccess = {
  async getDocument(path) {
    return stored(await getDoc(doc<Data>(db, path)));
  },
  watchDocument(path, onData, onError) {
    return onSnapshot(doc<Data>(db, path), (snap) => onData(stored(snap)), onError);
  },
  async queryDocuments(collectionPath, shape) {
    const snap = await getDocs(buildQuery(collectionPath, shape));
    return snap.docs.map((d) => ({ id: d.id, data: d.data() }));
  },
  watchQuery(collectionPath, shape, onData, onError) {
    return onSnapshot(
      buildQuery(collectionPath, shape),
      (snap) => onData(snap.docs.map((d) => ({ id: d.id, data: d.data() }))),
      onError,
    );
  },
  async addDocument(collectionPath, data) {
    const ref = await addDoc(collection<Data>(db, collectionPath), data);
    return ref.id;
  },
  async setDocument(path, data) {
    await setDoc(doc<Data>(db, path), data);
  },
  transaction(fn) {
    return runTransaction(db, (tx) =>
      fn({
        get: async (path) => stored(await tx.get(doc<Data>(db, path))),
        set: (path, data) => void tx.set(doc<Data>(db, path), data),
      }),
    );
  },
  serverTimestamp,
};

/** Paths the well-being features use that the shared catalogue does not list. */
export const WELLBEING_PATHS = {
  engagement: (orgId: string, uid: string) => `orgs/${orgId}/users/${uid}/engagement/current`,
  flashmoods: (orgId: string) => `orgs/${orgId}/flashmoods`,
  flashmoodResponses: (orgId: string, flashMoodId: string) =>
    `orgs/${orgId}/flashmoods/${flashMoodId}/responses`,
} as const;
