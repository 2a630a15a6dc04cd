// Sign-in, password reset and suspension against the real backend and its demo
// organisation. Skipped until the backend serves accounts and seeds the demo:
// run it with TESSIV_DEMO_EMAIL and TESSIV_DEMO_PASSWORD (a demo account), and
// for the suspension case TESSIV_ADMIN_BINARY and TESSIV_DEMO_ORG_ID; the admin
// tool is called as `<binary> --data-dir <dir> <args>`, with the arguments of
// TESSIV_ADMIN_SUSPEND_ARGS / TESSIV_ADMIN_REACTIVATE_ARGS ("{org}" stands for
// the organisation). TESSIV_DEMO_DATA_DIR runs the backend on a data folder
// already seeded (`tessiv-admin seed-demo`); TESSIV_DEMO_ARGS passes extra
// options to the backend.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, screenshotPath } from './support/browser';

const EMAIL = process.env.TESSIV_DEMO_EMAIL ?? '';
const PASSWORD = process.env.TESSIV_DEMO_PASSWORD ?? '';
const ADMIN = process.env.TESSIV_ADMIN_BINARY ?? '';
const ORG = process.env.TESSIV_DEMO_ORG_ID ?? 'demo';
const SUSPEND = process.env.TESSIV_ADMIN_SUSPEND_ARGS ?? 'suspend-org --org {org}';
const SEEDED_DATA = process.env.TESSIV_DEMO_DATA_DIR ?? '';
const REACTIVATE = process.env.TESSIV_ADMIN_REACTIVATE_ARGS ?? 'reactivate-org --org {org}';

function filesBelow(dir: string): string[] {
  return readdirSync(dir, { withFileTypes: true }).flatMap((entry) => {
    const full = path.join(dir, entry.name);
    return entry.isDirectory() ? filesBelow(full) : [full];
  });
}

describe.skipIf(!EMAIL || !PASSWORD)('client foundation with the demo organisation', () => {
  let backend: RunningBackend;
  let browser: Browser;
  let dataDir: string;

  beforeAll(async () => {
    backend = await startBackend({
      extraArgs: [
        ...(SEEDED_DATA ? ['--data-dir', SEEDED_DATA] : []),
        ...(process.env.TESSIV_DEMO_ARGS ?? '').split(' ').filter(Boolean),
      ],
    });
    dataDir = SEEDED_DATA || backend.dataDir;
    browser = await openBrowser();
    await browser.context.addInitScript(() =>
      localStorage.setItem('open-desktop-banner-dismissed', '1'),
    );
  });

  afterAll(async () => {
    await browser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
  });

  async function fillSignIn(email: string, password: string) {
    const { page } = browser;
    await page.goto(backend.url + '/login');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Mot de passe', { exact: true }).fill(password);
    await page.getByRole('button', { name: 'Se connecter' }).click();
  }

  it('refuses a wrong password with the shared message', async () => {
    await fillSignIn(EMAIL, `${PASSWORD}-faux`);
    await browser.page.getByText('Email ou mot de passe incorrect.').waitFor();
    await browser.page.screenshot({ path: screenshotPath('client-demo-wrong-password') });
  });

  it('puts a reset mail in the outbox and confirms', async () => {
    const { page } = browser;
    const before = new Set(filesBelow(dataDir));
    await page.goto(backend.url + '/forgot-password');
    await page.getByLabel('Email').fill(EMAIL);
    await page.getByRole('button', { name: 'Envoyer le lien' }).click();
    await page.getByRole('heading', { name: 'Email envoyé !' }).waitFor();
    const mails = filesBelow(dataDir).filter(
      (f) => !before.has(f) && f.includes('outbox') && statSync(f).size > 0,
    );
    expect(mails.some((f) => readFileSync(f, 'utf8').includes(EMAIL))).toBe(true);
  });

  it('signs in to the dashboard', async () => {
    await fillSignIn(EMAIL, PASSWORD);
    await browser.page.waitForURL('**/dashboard');
  });

  it.skipIf(!ADMIN || !ORG)(
    'shows the suspended screen live when the organisation is suspended',
    async () => {
      const { page } = browser;
      const admin = (template: string) =>
        execFileSync(ADMIN, [
          '--data-dir',
          dataDir,
          ...template.replace('{org}', ORG).split(' ').filter(Boolean),
        ]);
      admin(SUSPEND);
      await page.getByRole('heading', { name: 'Organisation suspendue' }).waitFor();
      admin(REACTIVATE);
      await page
        .getByRole('heading', { name: 'Organisation suspendue' })
        .waitFor({ state: 'detached' });
    },
  );
});
