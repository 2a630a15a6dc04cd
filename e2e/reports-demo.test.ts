// The reports and the analysis pages against the real backend and its demo
// organisation: an administrator generates a CODIR report, prints it and shares
// it; a signed-out phone opens the shared link with its password; a manager
// reads the trends, the insights and the written analysis.
//
// Skipped unless TESSIV_DEMO_PASSWORD names the demo accounts' password and
// TESSIV_ADMIN_BINARY the admin tool that seeds a fresh data folder.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync } from 'node:fs';
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, SCREENSHOT_DIR, screenshotAfter } from './support/browser';
import {
  ADMIN_BINARY,
  DEMO_PASSWORD,
  type SeededData,
  seedDemoOrganisation,
  signInDemoMember,
} from './support/demo-org';

const MANAGER = 'julien.moreau@lumiere-demo.fr';
const ADMIN = 'camille.lefevre@lumiere-demo.fr';
const PHONE_UA =
  'Mozilla/5.0 (iPhone; CPU iPhone OS 17_0 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Mobile/15E148 Safari/604.1';
const ENABLED = Boolean(DEMO_PASSWORD && ADMIN_BINARY);

describe.skipIf(!ENABLED)('reports and analyses with the demo organisation', () => {
  let backend: RunningBackend;
  let seeded: SeededData;
  let browser: Browser;
  let phone: Browser;
  let shared: { link: string; password: string } | null = null;

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    browser = await openBrowser({ width: 1280, height: 820 });
    phone = await openBrowser({ width: 390, height: 844 });
    await browser.context.grantPermissions(['clipboard-read', 'clipboard-write'], {
      origin: backend.url,
    });
  });

  afterAll(async () => {
    await browser?.close();
    await phone?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  const signIn = (email: string, theme: 'dark' | 'light') =>
    signInDemoMember(browser.context, { url: backend.url, email, theme, timeoutMs: 15_000 });

  async function signOut(page: Page) {
    await page.evaluate(() => localStorage.clear());
    await page.close();
  }

  const shoot = (page: Page, name: string) => screenshotAfter(page, name, 800, { fullPage: true });

  /** Chromium's own print to PDF, its first page turned into a picture. */
  async function shootPrinted(page: Page, name: string) {
    mkdirSync(SCREENSHOT_DIR, { recursive: true });
    const pdf = path.join(SCREENSHOT_DIR, `${name}.pdf`);
    await page.pdf({ path: pdf, format: 'A4', printBackground: true });
    execFileSync('pdftoppm', [
      '-png',
      '-r',
      '70',
      '-f',
      '1',
      '-l',
      '1',
      '-singlefile',
      pdf,
      path.join(SCREENSHOT_DIR, name),
    ]);
    rmSync(pdf);
  }

  it('lets an administrator generate, print and share a report', async () => {
    const page = await signIn(ADMIN, 'dark');
    await page.goto(backend.url + '/manager/rapports');
    await page.getByRole('heading', { name: 'Rapport CODIR' }).waitFor();
    const generate = page.getByRole('button', { name: 'Générer un rapport' });
    await generate.waitFor();
    await page.getByRole('status', { name: 'Chargement' }).waitFor({ state: 'detached' });
    if (await generate.isEnabled()) await generate.click();
    const card = page.getByRole('button', { name: /—/ }).first();
    await card.waitFor();
    // A second report the same week is refused.
    await expect.poll(() => generate.isDisabled()).toBe(true);
    await page
      .getByText('Rapport à jour — nouvelle génération possible la semaine prochaine.')
      .waitFor();
    await shoot(page, 'reports-list-dark');

    await card.click();
    await page.getByRole('heading', { name: 'Appréciation globale' }).waitFor();
    await page.getByRole('heading', { name: 'Matrice des services' }).waitFor();
    await shoot(page, 'reports-detail-dark');
    await shootPrinted(page, 'reports-print-from-dark');

    await page.getByRole('button', { name: 'Partager le rapport' }).click();
    const password = (await page.getByTestId('share-password').textContent()) ?? '';
    expect(password).toMatch(/^[A-HJ-NP-Z2-9]{6}$/);
    await page.getByRole('button', { name: 'Copier lien' }).click();
    await page.getByRole('button', { name: 'Copié' }).waitFor();
    const link = await page.evaluate(() => navigator.clipboard.readText());
    expect(link).toMatch(/\/report\?org=[^&]+&id=.+/);
    shared = { link, password };
    await signOut(page);
  });

  it('opens the shared report signed out on a phone, only with its password', async () => {
    expect(shared).not.toBeNull();
    const page = phone.page;
    const cdp = await phone.context.newCDPSession(page);
    await cdp.send('Emulation.setUserAgentOverride', { userAgent: PHONE_UA });
    await page.addInitScript(() => localStorage.setItem('theme', 'light'));
    await page.goto(shared!.link);
    await page.getByRole('heading', { name: 'Rapport protégé' }).waitFor();
    const field = page.getByLabel('Mot de passe');
    const submit = page.getByRole('button', { name: 'Accéder au rapport' });

    await field.fill(shared!.password.slice(0, 5).toLowerCase());
    expect(await field.inputValue()).toBe(shared!.password.slice(0, 5));
    expect(await submit.isDisabled()).toBe(true);

    const wrong = shared!.password === 'ZZZZZZ' ? 'YYYYYY' : 'ZZZZZZ';
    await field.fill(wrong);
    await submit.click();
    await page.getByRole('alert').filter({ hasText: 'Mot de passe incorrect' }).waitFor();
    await shoot(page, 'report-public-refused-light');

    await field.fill(shared!.password.toLowerCase());
    await field.press('Enter');
    await page.getByText('Rapport CODIR', { exact: true }).waitFor();
    await page.getByRole('heading', { name: /Appréciation globale/ }).waitFor();
    await page.getByText(/Rapport généré par/).waitFor();
    await shoot(page, 'report-public-light');
    await shootPrinted(page, 'report-public-print-light');
  });

  it.each(['light', 'dark'] as const)(
    'shows a manager the trends, insights and analysis (%s)',
    async (theme) => {
      const page = await signIn(MANAGER, theme);
      await page.goto(backend.url + '/manager/tendances');
      await page.getByRole('heading', { name: /^Tendances — / }).waitFor();
      await page
        .getByRole('region', { name: 'Health Score' })
        .or(page.getByText('Pas de données disponibles'))
        .or(page.getByText('Données anonymisées'))
        .first()
        .waitFor();
      await shoot(page, `manager-trends-${theme}`);

      await page.goto(backend.url + '/manager/insights');
      await page.getByRole('heading', { name: /^Insights — / }).waitFor();
      await page
        .getByText(/Aucune alerte — Tout va bien !|Urgence|À traiter|À surveiller/)
        .first()
        .waitFor();
      await shoot(page, `manager-insights-${theme}`);

      await page.goto(backend.url + '/manager/ai');
      await page.getByRole('heading', { name: 'Analyse IA' }).waitFor();
      await page
        .getByRole('region', { name: 'Synthèse' })
        .or(page.getByRole('alert'))
        .first()
        .waitFor({ timeout: 60_000 });
      await page
        .getByText(/Analyse générée par IA/)
        .or(page.getByRole('alert'))
        .first()
        .waitFor();
      await shoot(page, `manager-ai-${theme}`);
      await signOut(page);
    },
  );
});
