// An in-memory stand-in for the access layer, faithful where the client's
// services depend on it: live documents and collections deliver the complete
// current value on subscribe and on every change, errors reach the error
// callback, and the auth handle reports sign-in changes with token claims.
// Use it with: vi.mock('@/lib/backend', async () => (await import('@/lib/testing/fake-backend')).fakeBackendModule())

type Data = Record<string, unknown>;
type Filter = { field: string; op: string; value: unknown };
type Ref = { kind: 'doc' | 'coll'; path: string; filters: Filter[] };

interface Listener {
  ref: Ref;
  next: (snapshot: unknown) => void;
  error?: (error: unknown) => void;
}

interface FakeUser {
  uid: string;
  email: string;
  getIdTokenResult: (force?: boolean) => Promise<{ claims: Data }>;
}

class FakeStore {
  docs = new Map<string, Data>();
  listeners = new Set<Listener>();
  failures = new Map<string, unknown>();
  writes: Array<{ path: string; fields: Data }> = [];

  set(path: string, data: Data) {
    this.docs.set(path, data);
    this.notify();
  }
  remove(path: string) {
    this.docs.delete(path);
    this.notify();
  }
  /** Makes subscriptions to this document or collection fail with `error`. */
  fail(path: string, error: unknown) {
    this.failures.set(path, error);
    for (const l of [...this.listeners]) if (l.ref.path === path) l.error?.(error);
  }

  snapshot(ref: Ref): unknown {
    if (ref.kind === 'doc') return docSnapshot(ref.path, this.docs.get(ref.path));
    const depth = ref.path.split('/').length + 1;
    const docs = [...this.docs.entries()]
      .filter(([p]) => p.startsWith(ref.path + '/') && p.split('/').length === depth)
      .filter(([, d]) => ref.filters.every((f) => matches(d, f)))
      .map(([p, d]) => docSnapshot(p, d));
    return { docs, size: docs.length, empty: docs.length === 0 };
  }

  notify() {
    for (const l of [...this.listeners]) {
      if (!this.failures.has(l.ref.path)) l.next(this.snapshot(l.ref));
    }
  }
}

function docSnapshot(path: string, data: Data | undefined) {
  return {
    id: path.split('/').pop() as string,
    exists: () => data !== undefined,
    data: () => (data === undefined ? undefined : structuredClone(data)),
  };
}

function matches(data: Data, f: Filter): boolean {
  const v = data[f.field];
  if (f.op === '==') return v === f.value;
  if (f.op === 'in') return (f.value as unknown[]).includes(v);
  if (f.op === 'array-contains') return Array.isArray(v) && v.includes(f.value);
  throw new Error(`fake backend: unsupported operator ${f.op}`);
}

function setField(target: Data, dotted: string, value: unknown) {
  const parts = dotted.split('.');
  let node = target;
  for (const part of parts.slice(0, -1)) {
    node[part] = { ...((node[part] as Data) ?? {}) };
    node = node[part] as Data;
  }
  node[parts[parts.length - 1]] = value;
}

export class BackendFake {
  store = new FakeStore();
  private authObservers = new Set<(user: FakeUser | null) => void>();
  private claims = new Map<string, Data>();
  private tokenFailures = new Map<string, unknown>();
  currentUser: FakeUser | null = null;
  /** When set, sign-in attempts fail with it (as the auth service would). */
  signInFailure: unknown = null;
  callables = new Map<string, (data: unknown) => Promise<unknown>>();
  calls: Array<{ name: string; data: unknown }> = [];

  /** Server side: the claims the next token refresh returns. */
  setClaims(uid: string, claims: Data) {
    this.claims.set(uid, claims);
  }
  failTokens(uid: string, error: unknown) {
    this.tokenFailures.set(uid, error);
  }
  /** The account signs in (or the auth state is re-announced for it). */
  signIn(uid: string, email = `${uid}@acme.fr`) {
    this.currentUser = {
      uid,
      email,
      getIdTokenResult: async () => {
        const failure = this.tokenFailures.get(uid);
        if (failure) throw failure;
        return { claims: { sub: uid, ...(this.claims.get(uid) ?? {}) } };
      },
    };
    this.emitAuth();
  }
  signOut() {
    this.currentUser = null;
    this.emitAuth();
  }
  private emitAuth() {
    for (const o of [...this.authObservers]) o(this.currentUser);
  }

  module() {
    const store = this.store;
    // The handle's methods below need the fake itself, not the handle object.
    // eslint-disable-next-line @typescript-eslint/no-this-alias
    const fake = this;
    const auth = {
      get currentUser() {
        return fake.currentUser;
      },
      onAuthStateChanged(observer: (user: FakeUser | null) => void) {
        fake.authObservers.add(observer);
        queueMicrotask(() => fake.authObservers.has(observer) && observer(fake.currentUser));
        return () => fake.authObservers.delete(observer);
      },
      async signInWithEmailAndPassword(email: string) {
        if (fake.signInFailure) throw fake.signInFailure;
        const uid = email.split('@')[0];
        fake.signIn(uid, email);
        return { user: fake.currentUser as FakeUser };
      },
      async signOut() {
        fake.signOut();
      },
    };
    class FirestoreServiceError extends Error {
      constructor(
        message: string,
        readonly code: string,
        readonly path = '',
        readonly originalError?: unknown,
      ) {
        super(message);
        this.name = 'FirestoreServiceError';
      }
    }
    return {
      auth,
      db: {},
      functions: {},
      storage: {},
      FirestoreServiceError,
      COLLECTIONS: {
        orgs: 'orgs',
        services: (o: string) => `orgs/${o}/services`,
        users: (o: string) => `orgs/${o}/users`,
        managerScopes: (o: string) => `orgs/${o}/managerScopes`,
        invitations: (o: string) => `orgs/${o}/invitations`,
      },
      doc: (_db: unknown, path: string): Ref => ({ kind: 'doc', path, filters: [] }),
      collection: (_db: unknown, path: string): Ref => ({ kind: 'coll', path, filters: [] }),
      where: (field: string, op: string, value: unknown): Filter => ({ field, op, value }),
      query: (ref: Ref, ...filters: Filter[]): Ref => ({
        ...ref,
        filters: [...ref.filters, ...filters],
      }),
      onSnapshot(ref: Ref, next: (s: unknown) => void, error?: (e: unknown) => void) {
        const listener: Listener = { ref, next, error };
        store.listeners.add(listener);
        queueMicrotask(() => {
          if (!store.listeners.has(listener)) return;
          const failure = store.failures.get(ref.path);
          if (failure) error?.(failure);
          else next(store.snapshot(ref));
        });
        return () => store.listeners.delete(listener);
      },
      getDoc: async (ref: Ref) => store.snapshot(ref),
      getDocs: async (ref: Ref) => store.snapshot(ref),
      async updateDoc(ref: Ref, fields: Data) {
        const current = store.docs.get(ref.path);
        if (!current)
          throw Object.assign(new Error(`No document at ${ref.path}`), { code: 'not-found' });
        const next = structuredClone(current);
        for (const [k, v] of Object.entries(fields)) setField(next, k, v);
        store.writes.push({ path: ref.path, fields });
        store.set(ref.path, next);
      },
      serverTimestamp: () => ({ __serverTimestamp: true }),
      httpsCallable: (_functions: unknown, name: string) => async (data: unknown) => {
        fake.calls.push({ name, data });
        const handler = fake.callables.get(name);
        return { data: handler ? await handler(data) : undefined };
      },
    };
  }
}

/** One fake per test file; reset it in beforeEach with `resetFake()`. */
export let fake = new BackendFake();
const moduleView: Record<string, unknown> = {};

export function resetFake(): BackendFake {
  fake = new BackendFake();
  Object.assign(moduleView, fake.module());
  return fake;
}

/** The module object `vi.mock('@/lib/backend', …)` should return. */
export function fakeBackendModule(): Record<string, unknown> {
  resetFake();
  // Calls go through the current fake, so resetting between tests needs no re-mock.
  const forward: Record<string, unknown> = {};
  for (const name of Object.keys(moduleView)) {
    const value = moduleView[name];
    forward[name] =
      typeof value === 'function' && !/^[A-Z]/.test(name)
        ? (...args: unknown[]) => (moduleView[name] as (...a: unknown[]) => unknown)(...args)
        : value;
  }
  Object.defineProperty(forward, 'auth', { get: () => moduleView.auth, enumerable: true });
  return forward;
}
