// Sign-in, password reset and suspension against the real backend and its demo
// organisation. Skipped unless TESSIV_DEMO_PASSWORD and TESSIV_ADMIN_BINARY are
// set (as `make test` does): the file seeds its own data folder with the admin
// tool, and suspends the organisation with it while the backend runs.
// TESSIV_DEMO_EMAIL picks another demo account.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, screenshotPath, submitSignIn } from './support/browser';
import {
  ADMIN_BINARY,
  DEMO_PASSWORD,
  type SeededData,
  seedDemoOrganisation,
} from './support/demo-org';

const EMAIL = process.env.TESSIV_DEMO_EMAIL ?? 'lea.martin@lumiere-demo.fr';
const PASSWORD = DEMO_PASSWORD;
const ORG = 'demo';

function filesBelow(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? filesBelow(full) : [full];
  });
}

describe.skipIf(!PASSWORD || !ADMIN_BINARY)('client foundation with the demo organisation', () => {
  let seeded: SeededData;
  let backend: RunningBackend;
  let browser: Browser;

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    // The last --data-dir given wins over the throw-away one.
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    browser = await openBrowser();
    await browser.context.addInitScript(() =>
      localStorage.setItem('open-desktop-banner-dismissed', '1'),
    );
  });

  afterAll(async () => {
    await browser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  const fillSignIn = (email: string, password: string) =>
    submitSignIn(browser.page, backend.url, email, password);

  it('refuses a wrong password with the shared message', async () => {
    await fillSignIn(EMAIL, `${PASSWORD}-faux`);
    await browser.page.getByText('Email ou mot de passe incorrect.').waitFor();
    await browser.page.screenshot({ path: screenshotPath('client-demo-wrong-password') });
  });

  it('puts a reset mail in the outbox and confirms', async () => {
    const { page } = browser;
    const before = new Set(filesBelow(seeded.dataDir));
    await page.goto(backend.url + '/forgot-password');
    await page.getByLabel('Email').fill(EMAIL);
    await page.getByRole('button', { name: 'Envoyer le lien' }).click();
    await page.getByRole('heading', { name: 'Email envoyé !' }).waitFor();
    const mails = filesBelow(seeded.dataDir).filter(
      (f) => !before.has(f) && f.includes('outbox') && statSync(f).size > 0,
    );
    expect(mails.some((f) => readFileSync(f, 'utf8').includes(EMAIL))).toBe(true);
  });

  it('signs in to the dashboard', async () => {
    await fillSignIn(EMAIL, PASSWORD);
    await browser.page.waitForURL('**/dashboard');
  });

  it('shows the suspended screen live when the organisation is suspended', async () => {
    const { page } = browser;
    // Goes to the running backend, which the open live queries hear at once.
    const admin = (command: string) =>
      execFileSync(ADMIN_BINARY, ['--data-dir', seeded.dataDir, command, '--org', ORG]);
    admin('suspend-org');
    await page.getByRole('heading', { name: 'Organisation suspendue' }).waitFor();
    admin('reactivate-org');
    await page
      .getByRole('heading', { name: 'Organisation suspendue' })
      .waitFor({ state: 'detached' });
  });
});
