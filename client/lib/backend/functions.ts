// The callable-functions handle: `httpsCallable(functions, name)(data)` posts
// {data} with the caller's access token and answers {data: result}, or fails with a
// BackendError whose code is "functions/<status>".
import type { Auth } from './auth';
import { BackendError, networkError } from './errors';

export interface FunctionsOptions {
  baseUrl: string;
  region: string;
  auth: Auth;
  fetch?: typeof fetch;
  timeoutMs?: number;
}

export class Functions {
  readonly region: string;
  readonly baseUrl: string;
  readonly auth: Auth;
  readonly fetchImpl: typeof fetch;
  readonly timeoutMs: number;

  constructor(options: FunctionsOptions) {
    this.region = options.region;
    this.baseUrl = options.baseUrl;
    this.auth = options.auth;
    this.fetchImpl = options.fetch ?? ((...args) => globalThis.fetch(...args));
    this.timeoutMs = options.timeoutMs ?? 70_000;
  }
}

export interface HttpsCallableResult<Res> {
  data: Res;
}

export type HttpsCallable<Req, Res> = (data?: Req) => Promise<HttpsCallableResult<Res>>;

export function newRequestId(): string {
  const bytes = new Uint8Array(16);
  globalThis.crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

// The id that calls started inside `withRequestId` send: every attempt of one logical
// call carries the same id, so the server answers a retry with the first attempt's
// result instead of carrying the call out again.
let pinnedRequestId: string | null = null;

/**
 * Runs `start` with callables sending `id` as their request id. A callable reads it when
 * it is called, so `start` must call it before its first `await`.
 */
export function withRequestId<T>(id: string, start: () => T): T {
  const previous = pinnedRequestId;
  pinnedRequestId = id;
  try {
    return start();
  } finally {
    pinnedRequestId = previous;
  }
}

export function httpsCallable<Req = unknown, Res = unknown>(
  functions: Functions,
  name: string,
): HttpsCallable<Req, Res> {
  return async (data?: Req) => {
    const headers: Record<string, string> = {
      'Content-Type': 'application/json',
      // One id per logical call: a replay of the same request answers the first result.
      'X-Request-Id': pinnedRequestId ?? newRequestId(),
    };
    const user = functions.auth.currentUser;
    if (user) headers.Authorization = `Bearer ${await user.getIdToken()}`;

    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), functions.timeoutMs);
    let response: Response;
    try {
      response = await functions.fetchImpl(
        `${functions.baseUrl}/v1/functions/${encodeURIComponent(name)}`,
        {
          method: 'POST',
          headers,
          body: JSON.stringify({ data: data ?? null }),
          signal: controller.signal,
        },
      );
    } catch (error) {
      if (controller.signal.aborted) {
        throw new BackendError('functions/deadline-exceeded', `deadline exceeded for ${name}`);
      }
      throw networkError('functions', error);
    } finally {
      clearTimeout(timer);
    }
    const payload = (await response.json().catch(() => null)) as {
      result?: Res;
      error?: { status?: string; message?: string; details?: unknown };
    } | null;
    if (payload?.error || !response.ok || !payload) {
      const status = payload?.error?.status ?? (response.status >= 500 ? 'internal' : 'unknown');
      throw new BackendError(
        `functions/${status}`,
        payload?.error?.message ?? `${name} failed with status ${response.status}`,
        payload?.error?.details,
      );
    }
    return { data: payload.result as Res };
  };
}
