// The account handle: signs in with e-mail and password, keeps the session (a refresh
// token) in local storage so it survives restarts, renews the short-lived access token
// before it expires, and tells observers when the signed-in account changes.
import { BackendError, networkError } from './errors';

export interface IdTokenResult {
  token: string;
  // Every claim of the access token, custom claims such as `orgId` included.
  claims: Record<string, unknown>;
  expirationTime: string;
  issuedAtTime: string;
}

export interface AuthUser {
  readonly uid: string;
  readonly email: string;
  getIdToken(forceRefresh?: boolean): Promise<string>;
  getIdTokenResult(forceRefresh?: boolean): Promise<IdTokenResult>;
}

export interface UserCredential {
  user: AuthUser;
}

export type Persistence = 'local' | 'none';
export type AuthObserver = (user: AuthUser | null) => void;

export interface AuthOptions {
  baseUrl: string;
  storage?: Storage | null;
  fetch?: typeof fetch;
  now?: () => number;
}

interface StoredSession {
  uid: string;
  email: string;
  refreshToken: string;
}

interface TokenAnswer {
  uid: string;
  email: string;
  idToken: string;
  refreshToken: string;
  expiresIn: number;
}

export const SESSION_STORAGE_KEY = 'tessiv.auth.session';
// Renew this long before the access token runs out, so live queries never hold a stale one.
const RENEW_MARGIN_MS = 60_000;

export function decodeTokenClaims(token: string): Record<string, unknown> {
  const part = token.split('.')[1];
  if (!part) throw new BackendError('auth/invalid-user-token', 'Malformed access token');
  const base64 = part.replace(/-/g, '+').replace(/_/g, '/');
  const padded = base64 + '='.repeat((4 - (base64.length % 4)) % 4);
  const bytes = Uint8Array.from(atob(padded), (c) => c.charCodeAt(0));
  const claims: unknown = JSON.parse(new TextDecoder().decode(bytes));
  if (!claims || typeof claims !== 'object') {
    throw new BackendError('auth/invalid-user-token', 'Malformed access token');
  }
  return claims as Record<string, unknown>;
}

class SessionUser implements AuthUser {
  constructor(
    private readonly owner: Auth,
    readonly uid: string,
    readonly email: string,
  ) {}

  async getIdToken(forceRefresh = false): Promise<string> {
    return this.owner.tokenFor(this, forceRefresh);
  }

  async getIdTokenResult(forceRefresh = false): Promise<IdTokenResult> {
    const token = await this.getIdToken(forceRefresh);
    const claims = decodeTokenClaims(token);
    const seconds = (key: string) =>
      new Date(typeof claims[key] === 'number' ? (claims[key] as number) * 1000 : 0).toUTCString();
    return { token, claims, expirationTime: seconds('exp'), issuedAtTime: seconds('iat') };
  }
}

export class Auth {
  private readonly baseUrl: string;
  private storage: Storage | null;
  private readonly fetchImpl: typeof fetch;
  private readonly now: () => number;
  private user: SessionUser | null = null;
  private refreshToken: string | null = null;
  private accessToken: string | null = null;
  private accessExpiresAt = 0;
  private renewing: Promise<string> | null = null;
  private renewTimer: ReturnType<typeof setTimeout> | null = null;
  private readonly stateObservers = new Set<AuthObserver>();
  private readonly tokenObservers = new Set<AuthObserver>();
  private readonly ready: Promise<void>;

  constructor(options: AuthOptions) {
    this.baseUrl = options.baseUrl;
    this.storage = options.storage === undefined ? safeLocalStorage() : options.storage;
    this.fetchImpl = options.fetch ?? ((...args) => globalThis.fetch(...args));
    this.now = options.now ?? Date.now;
    this.ready = this.restore();
  }

  get currentUser(): AuthUser | null {
    return this.user;
  }

  // Resolves once a stored session has been restored or found invalid.
  authStateReady(): Promise<void> {
    return this.ready;
  }

  async setPersistence(persistence: Persistence): Promise<void> {
    if (persistence === 'none') {
      this.storage?.removeItem(SESSION_STORAGE_KEY);
      this.storage = null;
      return;
    }
    const storage = safeLocalStorage();
    if (!storage) throw new BackendError('auth/unsupported-persistence-type', 'No local storage');
    this.storage = storage;
    this.save();
  }

  // Calls `observer` with the current account once the stored session is settled, then
  // on every sign-in and sign-out. Returns the function that stops it.
  onAuthStateChanged(observer: AuthObserver): () => void {
    return this.observe(this.stateObservers, observer);
  }

  // Like onAuthStateChanged, and also after every renewal of the access token.
  onIdTokenChanged(observer: AuthObserver): () => void {
    return this.observe(this.tokenObservers, observer);
  }

  async signInWithEmailAndPassword(email: string, password: string): Promise<UserCredential> {
    await this.ready;
    const answer = await this.post('/v1/auth/signin', { email, password });
    this.adopt(answer);
    this.emit(this.stateObservers);
    this.emit(this.tokenObservers);
    return { user: this.user as AuthUser };
  }

  async signOut(): Promise<void> {
    await this.ready;
    const refreshToken = this.refreshToken;
    this.end();
    if (refreshToken) {
      // The local session is gone either way; the server call only spends the token.
      await this.post('/v1/auth/signout', { refreshToken }).catch(() => undefined);
    }
  }

  // Transports call this when the server says the session was revoked (account disabled,
  // deleted or its password reset): the client sees itself signed out.
  sessionRevoked(): void {
    if (this.user) this.end();
  }

  // The current access token, renewed when forced or close to expiry.
  async tokenFor(user: SessionUser, forceRefresh: boolean): Promise<string> {
    if (user !== this.user) {
      throw new BackendError('auth/user-token-expired', 'This account is no longer signed in');
    }
    const fresh = this.accessToken && this.now() < this.accessExpiresAt - RENEW_MARGIN_MS;
    if (fresh && !forceRefresh) return this.accessToken as string;
    return this.renew();
  }

  private renew(): Promise<string> {
    if (!this.renewing) {
      // Another window of the same browser may have rotated the shared token already;
      // sending the spent one would look like theft and end the session.
      const stored = this.load();
      if (stored && this.user && stored.uid === this.user.uid)
        this.refreshToken = stored.refreshToken;
      const refreshToken = this.refreshToken;
      this.renewing = (async () => {
        if (!refreshToken) throw new BackendError('auth/user-token-expired', 'Not signed in');
        try {
          const answer = await this.post('/v1/auth/refresh', { refreshToken });
          if (this.refreshToken !== refreshToken) {
            throw new BackendError('auth/user-token-expired', 'Signed out during renewal');
          }
          this.adopt(answer);
          this.emit(this.tokenObservers);
          return answer.idToken;
        } catch (error) {
          const code = (error as BackendError).code ?? '';
          if (code !== 'auth/network-request-failed' && this.refreshToken === refreshToken) {
            this.end();
          }
          throw error;
        }
      })().finally(() => {
        this.renewing = null;
      });
    }
    return this.renewing;
  }

  private async restore(): Promise<void> {
    const stored = this.load();
    if (!stored) return;
    this.refreshToken = stored.refreshToken;
    this.user = new SessionUser(this, stored.uid, stored.email);
    // Offline at start-up keeps the stored session: the next renewal tries again.
    await this.renew().catch(() => undefined);
  }

  private adopt(answer: TokenAnswer): void {
    if (!this.user || this.user.uid !== answer.uid) {
      this.user = new SessionUser(this, answer.uid, answer.email);
    }
    this.refreshToken = answer.refreshToken;
    this.accessToken = answer.idToken;
    this.accessExpiresAt = this.now() + answer.expiresIn * 1000;
    this.save();
    this.scheduleRenewal();
  }

  private end(): void {
    this.user = null;
    this.refreshToken = null;
    this.accessToken = null;
    this.accessExpiresAt = 0;
    if (this.renewTimer) clearTimeout(this.renewTimer);
    this.renewTimer = null;
    this.storage?.removeItem(SESSION_STORAGE_KEY);
    this.emit(this.stateObservers);
    this.emit(this.tokenObservers);
  }

  private scheduleRenewal(): void {
    if (this.renewTimer) clearTimeout(this.renewTimer);
    const delay = Math.max(this.accessExpiresAt - RENEW_MARGIN_MS - this.now(), 1_000);
    this.renewTimer = setTimeout(() => {
      this.renewTimer = null;
      if (this.user) void this.renew().catch(() => undefined);
    }, delay);
  }

  private observe(set: Set<AuthObserver>, observer: AuthObserver): () => void {
    set.add(observer);
    let active = true;
    void this.ready.then(() => {
      if (active && set.has(observer)) observer(this.user);
    });
    return () => {
      active = false;
      set.delete(observer);
    };
  }

  private emit(set: Set<AuthObserver>): void {
    for (const observer of [...set]) {
      try {
        observer(this.user);
      } catch (error) {
        console.error('[auth] Observer failed:', error);
      }
    }
  }

  private async post(path: string, body: unknown): Promise<TokenAnswer> {
    let response: Response;
    try {
      response = await this.fetchImpl(this.baseUrl + path, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify(body),
      });
    } catch (error) {
      throw networkError('auth', error);
    }
    const payload = (await response.json().catch(() => null)) as
      (TokenAnswer & { error?: { code?: string; message?: string } }) | null;
    if (!response.ok || !payload || payload.error) {
      const code = payload?.error?.code ?? (response.status >= 500 ? 'auth/internal-error' : '');
      throw new BackendError(
        code || 'auth/internal-error',
        payload?.error?.message ?? `Request failed with status ${response.status}`,
      );
    }
    return payload;
  }

  private load(): StoredSession | null {
    try {
      const raw = this.storage?.getItem(SESSION_STORAGE_KEY);
      if (!raw) return null;
      const parsed = JSON.parse(raw) as Partial<StoredSession>;
      if (typeof parsed.uid !== 'string' || typeof parsed.refreshToken !== 'string') return null;
      return { uid: parsed.uid, email: parsed.email ?? '', refreshToken: parsed.refreshToken };
    } catch {
      return null;
    }
  }

  private save(): void {
    if (!this.user || !this.refreshToken) return;
    const session: StoredSession = {
      uid: this.user.uid,
      email: this.user.email,
      refreshToken: this.refreshToken,
    };
    try {
      this.storage?.setItem(SESSION_STORAGE_KEY, JSON.stringify(session));
    } catch (error) {
      console.error('[auth] Could not keep the session:', error);
    }
  }
}

function safeLocalStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}
