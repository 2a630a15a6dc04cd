// The sped-up clock that browser tests share with the backend: a page reads the same
// time as the test process computes, from its first script on, and its timers run
// faster by the same rate. Each reading is bracketed by two readings of the test
// process, so the checks hold however loaded the machine is.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { startBackend } from './support/backend';
import { type Browser, openBrowser } from './support/browser';
import { scaledClock } from './support/clock';

const RATE = 10;

describe('the shared fast clock', () => {
  let browser: Browser;
  const clock = scaledClock({ rate: RATE, originMs: Date.now() - 60_000 });

  beforeAll(async () => {
    browser = await openBrowser(undefined, { clock });
  });
  afterAll(async () => browser?.close());

  it('gives the page the scaled time before its own scripts run', async () => {
    const { page } = browser;
    const before = clock.now();
    await page.goto('data:text/html,<script>window.first = Date.now()</script><p>clock</p>');
    const first = await page.evaluate(() => (window as unknown as { first: number }).first);
    const after = clock.now();
    expect(first).toBeGreaterThanOrEqual(before);
    expect(first).toBeLessThanOrEqual(after);
    // A minute since the origin at rate 10: ten minutes ahead of the real time.
    expect(first - Date.now()).toBeGreaterThan(8 * 60_000);

    const start = clock.now();
    const read = await page.evaluate(() => {
      class Stamp extends Date {}
      const stamp = new Stamp();
      return {
        now: Date.now(),
        created: new Date().getTime(),
        text: Date(),
        subclass: stamp instanceof Stamp && stamp instanceof Date ? stamp.getTime() : -1,
        fromValue: new Date(0).getTime(),
        parsed: Date.UTC(2026, 0, 1),
        performanceNow: performance.timeOrigin + performance.now(),
      };
    });
    const end = clock.now();
    for (const value of [read.now, read.created, read.subclass]) {
      expect(value).toBeGreaterThanOrEqual(start);
      expect(value).toBeLessThanOrEqual(end);
    }
    expect(Math.abs(Date.parse(read.text) - read.now)).toBeLessThan(2000);
    expect(read.fromValue).toBe(0);
    expect(read.parsed).toBe(Date.parse('2026-01-01T00:00:00Z'));
    // High-resolution time may differ from Date by a few real milliseconds.
    expect(Math.abs(read.performanceNow - read.now)).toBeLessThan(50 * RATE);
  });

  it('runs timers faster by the rate', async () => {
    const realStart = Date.now();
    const elapsed = await browser.page.evaluate(async () => {
      const t0 = Date.now();
      const p0 = performance.now();
      await new Promise((resolve) => setTimeout(resolve, 5000));
      let ticks = 0;
      await new Promise<void>((resolve) => {
        const timer = setInterval(() => {
          if (++ticks === 3) {
            clearInterval(timer);
            resolve();
          }
        }, 1000);
      });
      return { date: Date.now() - t0, performance: performance.now() - p0 };
    });
    const real = Date.now() - realStart;
    // 8 s of page time: 0.8 s of real time, far below 8 s even on a busy machine.
    expect(elapsed.date).toBeGreaterThanOrEqual(8000);
    expect(elapsed.performance).toBeGreaterThanOrEqual(7990);
    expect(real).toBeGreaterThanOrEqual(790);
    expect(real).toBeLessThan(6000);
  });

  it('starts the backend on the same clock and says so', async () => {
    const backend = await startBackend({ webRoot: '', clock: { rate: RATE } });
    try {
      expect(backend.clock.rate).toBe(RATE);
      expect(backend.output()).toMatch(/WARNING: TEST CLOCK\. Time runs 10 times faster/);
      // The request log stamps each line with the server's clock.
      const before = backend.clock.now();
      await fetch(`${backend.url}/v1/clock-probe`);
      await expect
        .poll(() => /(\S+) \S+ GET \/v1\/clock-probe /.exec(backend.output()))
        .toBeTruthy();
      const after = backend.clock.now();
      const stamp = Date.parse(/(\S+) \S+ GET \/v1\/clock-probe /.exec(backend.output())![1]);
      expect(stamp).toBeGreaterThanOrEqual(before);
      expect(stamp).toBeLessThanOrEqual(after);
    } finally {
      expect(await backend.stop()).toBe(0);
    }
  });
});
