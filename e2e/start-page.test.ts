import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, screenshotPath } from './support/browser';

describe('start page served by the backend', () => {
  let backend: RunningBackend;
  let browser: Browser;

  beforeAll(async () => {
    backend = await startBackend();
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
  });

  it('renders and sends a visitor on to the sign-in page', async () => {
    const { page, pageErrors } = browser;
    await page.goto(backend.url + '/');
    await page.waitForURL('**/login');
    expect(await page.title()).toBe('Tessiv — Espace collaborateur');
    await page.screenshot({ path: screenshotPath('start-page') });
    expect(pageErrors).toEqual([]);
  });

  it('serves each route its own document and logs each request', async () => {
    const dashboard = await fetch(backend.url + '/dashboard/');
    expect(dashboard.status).toBe(200);
    expect(await dashboard.text()).toContain('<meta name="app-route" content="/dashboard"');
    const live = await fetch(backend.url + '/manager%2Flive');
    expect(await live.text()).toContain('content="/manager/live"');
    const missing = await fetch(backend.url + '/no-such-page');
    expect(missing.status).toBe(404);
    expect(backend.output()).toMatch(/GET \/dashboard\/ 200/);
  });

  it('serves the celebration chime from the build output as MP3', async () => {
    const sound = await fetch(backend.url + '/sounds/celebration.mp3');
    expect(sound.status).toBe(200);
    expect(sound.headers.get('content-type')).toMatch(/^audio\/mpeg/);
    const bytes = new Uint8Array(await sound.arrayBuffer());
    // An ID3 tag or an MPEG audio frame header opens the file.
    const id3 = String.fromCharCode(...bytes.slice(0, 3)) === 'ID3';
    const frame = bytes[0] === 0xff && (bytes[1] & 0xe0) === 0xe0;
    expect(id3 || frame).toBe(true);
    expect(bytes.length).toBeGreaterThan(4_000);
  });
});
