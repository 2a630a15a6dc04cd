// Retry rules shared by every service module.
import { errorCodeAndMessage } from './errors';
import { newRequestId, withRequestId } from './functions';

const NETWORK_CODES = new Set(['unavailable', 'network-request-failed', 'deadline-exceeded']);

export function isNetworkFailure(error: unknown): boolean {
  const { code, message } = errorCodeAndMessage(error);
  // Callable errors carry a "functions/" prefix; the rule is about the code itself.
  const bare = code.replace(/^(functions|auth|storage)\//, '');
  const text = message.toLowerCase();
  return NETWORK_CODES.has(bare) || text.includes('network') || text.includes('offline');
}

const wait = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// At most three calls; waits 100 ms, then 200 ms, after network failures only. Every
// attempt sends the same request id: when an answer was lost on the way back, the
// server recognises the retry and answers it without carrying the call out twice.
export async function callWithRetry<T>(
  operation: () => Promise<T>,
  label = 'callable',
): Promise<T> {
  const maxRetries = 2;
  const requestId = newRequestId();
  for (let attempt = 0; attempt <= maxRetries; attempt++) {
    try {
      return await withRequestId(requestId, operation);
    } catch (error) {
      if (!isNetworkFailure(error) || attempt === maxRetries) throw error;
      const delay = 100 * 2 ** attempt;
      console.warn(`[${label}] Network error, retry ${attempt + 1}/${maxRetries} in ${delay}ms`);
      await wait(delay);
    }
  }
  throw new Error(`[${label}] Max retries exceeded`);
}

export async function assertConnected(): Promise<void> {
  if (typeof navigator !== 'undefined' && navigator.onLine === false) {
    throw new Error('Pas de connexion internet');
  }
}

export type Unsubscribe = () => void;

// Opens a live query with `subscribe(onError)` and reopens it after errors, waiting
// min(3000 × 2^(n−1), 30000) ms after the n-th failure in a row; gives up after ten.
// Any delivered value resets the count. The returned function also cancels a pending retry.
export function subscribeWithRetry<T>(
  subscribe: (onNext: (value: T) => void, onError: (error: unknown) => void) => Unsubscribe,
  onNext: (value: T) => void,
  label: string,
): Unsubscribe {
  const maxFailures = 10;
  let failures = 0;
  let generation = 0;
  let current: Unsubscribe | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let ended = false;

  const open = () => {
    timer = null;
    if (ended) return;
    const mine = ++generation;
    let failed = false;
    const stop = subscribe(
      (value) => {
        if (mine !== generation || ended) return;
        failures = 0;
        onNext(value);
      },
      (error) => {
        if (mine !== generation || ended || failed) return;
        failed = true;
        // The error may arrive before subscribe() has even returned its stop function.
        if (current) current();
        current = null;
        failures += 1;
        if (failures >= maxFailures) {
          console.error(`[${label}] Max retries (${maxFailures}) reached, giving up.`);
          return;
        }
        const delay = Math.min(3000 * 2 ** (failures - 1), 30_000);
        console.warn(`[${label}] Subscription error, retrying in ${delay}ms:`, error);
        timer = setTimeout(open, delay);
      },
    );
    if (failed) stop();
    else current = stop;
  };
  open();

  return () => {
    ended = true;
    if (timer) clearTimeout(timer);
    timer = null;
    current?.();
    current = null;
  };
}
