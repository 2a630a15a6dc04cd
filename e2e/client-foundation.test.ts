import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, screenshotPath } from './support/browser';

const IPAD_AGENT =
  'Mozilla/5.0 (iPad; CPU OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';

describe('client foundation in Chromium (signed out)', () => {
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

  it('sends a visitor from the start page to the sign-in page, in both themes', async () => {
    const { page, context, pageErrors } = browser;
    await page.goto(backend.url + '/');
    await page.waitForURL('**/login');
    await expect
      .poll(() => page.getByRole('heading', { name: 'Bienvenue !' }).isVisible())
      .toBe(true);
    expect(await page.title()).toBe('Tessiv — Espace collaborateur');
    expect(await page.evaluate(() => document.documentElement.className)).toContain('dark');
    expect(await page.evaluate(() => document.fonts.check('800 16px "Plus Jakarta Sans"'))).toBe(
      true,
    );
    await page.screenshot({ path: screenshotPath('client-login-dark') });

    await context.addInitScript(() => localStorage.setItem('theme', 'light'));
    await page.reload();
    await page.getByRole('heading', { name: 'Bienvenue !' }).waitFor();
    expect(await page.evaluate(() => document.documentElement.className)).toContain('light');
    await page.screenshot({ path: screenshotPath('client-login-light') });
    expect(pageErrors).toEqual([]);
  });

  it('serves each route its own document, deep links and reloads included', async () => {
    const { page } = browser;
    for (const path of ['/manager/live', '/dashboard/']) {
      await page.goto(backend.url + path);
      // Signed out, the signed-in area hands over to the sign-in page.
      await page.waitForURL('**/login');
      const route = await page.evaluate(() =>
        document.querySelector('meta[name="app-route"]')?.getAttribute('content'),
      );
      expect(route).toBe(path.replace(/\/$/, ''));
    }
    await page.goto(backend.url + '/forgot-password');
    await page.reload();
    await expect
      .poll(() => page.getByRole('heading', { name: 'Mot de passe oublié' }).isVisible())
      .toBe(true);
    expect(await page.getByRole('button', { name: 'Envoyer le lien' }).isDisabled()).toBe(true);
  });

  it('never zooms by keyboard or wheel, and hides scrollbars only inside the host', async () => {
    const { context, page } = browser;
    await page.goto(backend.url + '/login');
    const cancelled = () =>
      page.evaluate(() => {
        const keys = ['+', '-', '=', '0'].flatMap((key) => [
          new KeyboardEvent('keydown', { key, ctrlKey: true, cancelable: true, bubbles: true }),
          new KeyboardEvent('keydown', { key, metaKey: true, cancelable: true, bubbles: true }),
        ]);
        const wheel = new WheelEvent('wheel', { ctrlKey: true, cancelable: true, bubbles: true });
        const plain = new KeyboardEvent('keydown', { key: '+', cancelable: true, bubbles: true });
        for (const e of [...keys, wheel, plain]) document.body.dispatchEvent(e);
        return [...keys, wheel, plain].map((e) => e.defaultPrevented);
      });
    expect(await cancelled()).toEqual([...Array(9).fill(true), false]);
    expect(
      await page.evaluate(() => document.documentElement.classList.contains('desktop-app')),
    ).toBe(false);

    const host = await context.newPage();
    await host.addInitScript(() => {
      Object.defineProperty(window, '__TESSIV_HOST__', {
        value: Object.freeze({ invoke: () => new Promise(() => {}), listen: async () => () => {} }),
      });
    });
    await host.goto(backend.url + '/login');
    expect(
      await host.evaluate(() => document.documentElement.classList.contains('desktop-app')),
    ).toBe(true);
    expect(await host.evaluate(() => getComputedStyle(document.body).scrollbarWidth)).toBe('none');
    await host.close();
  });

  it('shows "/open" to computers with its two choices', async () => {
    const { page } = browser;
    await page.goto(backend.url + '/open?path=event%3Fid%3D7');
    await page.getByRole('heading', { name: 'Ouvrir Tessiv' }).waitFor();
    expect(
      await page.getByRole('link', { name: 'Continuer sur le web' }).getAttribute('href'),
    ).toBe('/dashboard');
    await page.screenshot({ path: screenshotPath('client-open-computer') });
  });

  it('gates an iPad with the mobile screen and no open-in-desktop banner', async () => {
    const { context } = browser;
    const page = await context.newPage();
    const cdp = await context.newCDPSession(page);
    await cdp.send('Emulation.setUserAgentOverride', { userAgent: IPAD_AGENT });
    await page.goto(backend.url + '/dashboard');
    await page.getByText("Installez l'app Tessiv sur votre mobile").waitFor();
    expect(await page.getByRole('link', { name: 'Installer via TestFlight' }).isVisible()).toBe(
      true,
    );
    expect(await page.getByText("Ouvrir dans l'app desktop ?").count()).toBe(0);
    await page.screenshot({ path: screenshotPath('client-mobile-gate') });

    // The hand-off page stays reachable on phones: it tries the app, then offers to install it.
    await page.goto(backend.url + '/open?path=wallet');
    await page.getByText("L'app ne semble pas installée sur votre appareil.").waitFor();
    expect(await page.getByText("Installez l'app Tessiv sur votre mobile").count()).toBe(0);
    await page.screenshot({ path: screenshotPath('client-open-phone') });
    await page.close();
  });
});
