import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { Auth, SESSION_STORAGE_KEY } from './auth';

function token(claims: Record<string, unknown>): string {
  const part = (value: unknown) =>
    btoa(JSON.stringify(value)).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
  return `${part({ alg: 'EdDSA' })}.${part(claims)}.sig`;
}

// A stand-in for the account endpoints: one account, rotating refresh tokens.
function fakeServer() {
  const state = {
    claims: {} as Record<string, unknown>,
    refresh: '',
    generation: 0,
    revoked: false,
  };
  const calls: string[] = [];
  const answer = (status: number, body: unknown) =>
    new Response(JSON.stringify(body), { status, headers: { 'Content-Type': 'application/json' } });
  const issue = () => {
    state.generation += 1;
    state.refresh = `s.${state.generation}`;
    const now = Math.floor(Date.now() / 1000);
    return answer(200, {
      uid: 'u1',
      email: 'zoe@acme.fr',
      idToken: token({ uid: 'u1', iat: now, exp: now + 900, ...state.claims }),
      refreshToken: state.refresh,
      expiresIn: 900,
    });
  };
  const fetch = vi.fn(async (url: string | URL | Request, init?: RequestInit) => {
    const path = String(url).replace('http://backend', '');
    const body = JSON.parse(String(init?.body ?? '{}')) as Record<string, string>;
    calls.push(path);
    if (path === '/v1/auth/signin') {
      if (body.password !== 'secret-pass') {
        return answer(400, { error: { code: 'auth/wrong-password', message: 'bad' } });
      }
      state.revoked = false;
      return issue();
    }
    if (path === '/v1/auth/refresh') {
      if (state.revoked || body.refreshToken !== state.refresh) {
        state.revoked = true;
        return answer(400, { error: { code: 'auth/user-token-expired', message: 'ended' } });
      }
      return issue();
    }
    if (path === '/v1/auth/signout') return answer(200, {});
    return answer(404, {});
  });
  return { state, calls, fetch: fetch as unknown as typeof globalThis.fetch, raw: fetch };
}

describe('Auth', () => {
  beforeEach(() => localStorage.clear());
  afterEach(() => vi.restoreAllMocks());

  const make = (server: ReturnType<typeof fakeServer>) =>
    new Auth({ baseUrl: 'http://backend', fetch: server.fetch, storage: localStorage });

  it('signs in, tells observers, and keeps the session across a restart', async () => {
    const server = fakeServer();
    server.state.claims = { orgId: 'acme' };
    const auth = make(server);
    const seen: (string | null)[] = [];
    auth.onAuthStateChanged((user) => seen.push(user?.uid ?? null));
    await auth.authStateReady();
    const { user } = await auth.signInWithEmailAndPassword('zoe@acme.fr', 'secret-pass');
    expect((await user.getIdTokenResult(true)).claims.orgId).toBe('acme');
    await vi.waitFor(() => expect(seen).toEqual([null, 'u1']));
    expect(localStorage.getItem(SESSION_STORAGE_KEY)).not.toContain('idToken');

    // A new page load restores the account from local storage.
    const again = make(server);
    await again.authStateReady();
    expect(again.currentUser?.uid).toBe('u1');
  });

  it('passes the server code on a failed sign-in and stays signed out', async () => {
    const auth = make(fakeServer());
    await expect(auth.signInWithEmailAndPassword('zoe@acme.fr', 'nope')).rejects.toMatchObject({
      code: 'auth/wrong-password',
    });
    expect(auth.currentUser).toBeNull();
    const offline = new Auth({
      baseUrl: 'http://backend',
      storage: localStorage,
      fetch: (async () => {
        throw new TypeError('Failed to fetch');
      }) as unknown as typeof fetch,
    });
    await expect(offline.signInWithEmailAndPassword('a@b.fr', 'x')).rejects.toMatchObject({
      code: 'auth/network-request-failed',
    });
  });

  it('a forced refresh returns the claims as they are now', async () => {
    const server = fakeServer();
    const auth = make(server);
    const { user } = await auth.signInWithEmailAndPassword('zoe@acme.fr', 'secret-pass');
    expect((await user.getIdTokenResult()).claims.orgId).toBeUndefined();
    server.state.claims = { orgId: 'acme' };
    expect((await user.getIdTokenResult()).claims.orgId).toBeUndefined();
    expect((await user.getIdTokenResult(true)).claims.orgId).toBe('acme');
  });

  it('concurrent renewals share one request, so the token is not spent twice', async () => {
    const server = fakeServer();
    const auth = make(server);
    const { user } = await auth.signInWithEmailAndPassword('zoe@acme.fr', 'secret-pass');
    await Promise.all([user.getIdToken(true), user.getIdToken(true), user.getIdToken(true)]);
    expect(server.calls.filter((c) => c === '/v1/auth/refresh')).toHaveLength(1);
    expect(auth.currentUser).not.toBeNull();
  });

  it('an ended session signs the client out and clears the stored session', async () => {
    const server = fakeServer();
    const auth = make(server);
    const { user } = await auth.signInWithEmailAndPassword('zoe@acme.fr', 'secret-pass');
    const states: (string | null)[] = [];
    auth.onAuthStateChanged((u) => states.push(u?.uid ?? null));
    server.state.revoked = true;
    await expect(user.getIdToken(true)).rejects.toMatchObject({ code: 'auth/user-token-expired' });
    expect(auth.currentUser).toBeNull();
    expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBeNull();
    await vi.waitFor(() => expect(states.at(-1)).toBeNull());
  });

  it('signOut forgets the session even when the server cannot be reached', async () => {
    const server = fakeServer();
    const auth = make(server);
    await auth.signInWithEmailAndPassword('zoe@acme.fr', 'secret-pass');
    server.raw.mockRejectedValueOnce(new TypeError('offline'));
    await auth.signOut();
    expect(auth.currentUser).toBeNull();
    expect(localStorage.getItem(SESSION_STORAGE_KEY)).toBeNull();
  });
});
