// A sped-up clock shared by the backend and the browser, so that flows measured in
// minutes (live games, duels, reminders) play out in seconds while both ends still
// agree on every timestamp. Both read: now = originMs + (real now − originMs) × rate.
import type { BrowserContext, Page } from 'playwright-core';

export interface ClockSpeed {
  /** How many times faster than real time, from 1 (real time) to 1000. */
  rate: number;
  /** Epoch milliseconds from which the clock runs faster; not in the future. */
  originMs: number;
}

export interface ScaledClock extends ClockSpeed {
  /** The time the backend and the pages read now, in epoch milliseconds. */
  now: () => number;
  /** Real milliseconds in which `ms` of clock time pass. */
  realMs: (ms: number) => number;
  /** Runs the clock in every page of `target` before any of its own scripts. */
  install: (target: Page | BrowserContext) => Promise<void>;
  /** The backend's flags for the same clock (none at rate 1). */
  backendArgs: () => string[];
}

export function scaledClock({
  rate = 1,
  originMs = Date.now(),
}: Partial<ClockSpeed> = {}): ScaledClock {
  if (!Number.isFinite(rate) || rate < 1 || rate > 1000) {
    throw new Error(`clock rate ${rate}: a number from 1 to 1000`);
  }
  if (!Number.isInteger(originMs) || originMs < 0 || originMs > Date.now()) {
    throw new Error(`clock origin ${originMs}: epoch milliseconds, not in the future`);
  }
  return {
    rate,
    originMs,
    now: () => scaledTime(Date.now(), { rate, originMs }),
    realMs: (ms) => ms / rate,
    install: (target) => installClock(target, { rate, originMs }),
    backendArgs: () =>
      rate === 1 ? [] : ['--clock-rate', String(rate), '--clock-origin', String(originMs)],
  };
}

/** What the clock running at `speed` reads at the real epoch time `realMs`. */
export function scaledTime(realMs: number, { rate, originMs }: ClockSpeed): number {
  return rate === 1 ? realMs : Math.floor(originMs + (realMs - originMs) * rate);
}

/**
 * Makes `Date.now()`, `new Date()`, `Date()`, `performance.now()` (with
 * `performance.timeOrigin` and animation-frame times) run at `speed`, and divides the
 * delays of `setTimeout` and `setInterval` by its rate, in every frame of `target`
 * from its next navigation on. Dates built from a value are untouched.
 */
export async function installClock(
  target: Page | BrowserContext,
  speed: ClockSpeed,
): Promise<void> {
  if (speed.rate === 1) return;
  await target.addInitScript(runScaledClock, speed);
}

// Runs inside the page: it must not reach anything outside its own body.
function runScaledClock({ rate, originMs }: ClockSpeed): void {
  const marker = '__tessivScaledClock';
  const scope = globalThis as unknown as Record<string, unknown>;
  if (scope[marker]) return;
  scope[marker] = { rate, originMs };

  const RealDate = Date;
  const realNow = Date.now.bind(Date);
  const realPerformanceNow = performance.now.bind(performance);
  const realTimeOrigin = performance.timeOrigin;
  const realSetTimeout = setTimeout;
  const realSetInterval = setInterval;
  const realRequestAnimationFrame = requestAnimationFrame;

  // Never behind a reading already handed out, even if the system clock steps back.
  let latest = -Infinity;
  const now = () => {
    latest = Math.max(latest, Math.floor(originMs + (realNow() - originMs) * rate));
    return latest;
  };

  function ScaledDate(...args: unknown[]): unknown {
    if (!new.target) return new RealDate(now()).toString();
    return Reflect.construct(RealDate, args.length === 0 ? [now()] : args, new.target);
  }
  Object.setPrototypeOf(ScaledDate, RealDate);
  Object.defineProperties(ScaledDate, {
    prototype: { value: RealDate.prototype },
    name: { value: 'Date' },
    length: { value: RealDate.length },
    now: { value: now, writable: true, configurable: true },
  });
  Object.defineProperty(RealDate.prototype, 'constructor', {
    value: ScaledDate,
    writable: true,
    configurable: true,
  });
  scope.Date = ScaledDate;

  // performance.now() counts from timeOrigin: scale both so that their sum is Date.now().
  const scaledTimeOrigin = originMs + (realTimeOrigin - originMs) * rate;
  Object.defineProperty(performance, 'timeOrigin', { get: () => scaledTimeOrigin });
  performance.now = () => realPerformanceNow() * rate;
  scope.requestAnimationFrame = (callback: FrameRequestCallback) =>
    realRequestAnimationFrame((time) => callback(time * rate));

  const shorten = (delay: unknown) => Math.max(0, Number(delay) || 0) / rate;
  scope.setTimeout = (handler: TimerHandler, delay?: number, ...args: unknown[]) =>
    realSetTimeout(handler, shorten(delay), ...args);
  scope.setInterval = (handler: TimerHandler, delay?: number, ...args: unknown[]) =>
    realSetInterval(handler, shorten(delay), ...args);
}
