// The signed-in foundation in Chromium against the stand-in backend: a stored
// session reaches the home page, deep links and reloads keep their page, the
// suspended screen follows the organisation live, and an account whose profile
// is missing is told so.
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { REPO_ROOT } from './support/backend';
import { type Browser, openBrowser, presetSignedInTab, screenshotPath } from './support/browser';
import { FakeBackend } from './wellbeing-fake-server';

const WEB_ROOT = path.resolve(process.env.TESSIV_WEB_ROOT ?? path.join(REPO_ROOT, 'out'));
const ORG = 'o1';
const accounts = {
  claire: { orgId: ORG, email: 'claire.petit@atelier-horizon.fr' },
  marc: { orgId: ORG, email: 'marc.roux@atelier-horizon.fr' },
  ghost: { orgId: ORG, email: 'nouveau@atelier-horizon.fr' },
};

describe('signed-in foundation in Chromium', () => {
  let backend: FakeBackend;
  let browser: Browser;

  beforeAll(async () => {
    backend = new FakeBackend(WEB_ROOT, accounts);
    await backend.start();
    backend.put(`orgs/${ORG}`, {
      name: 'Atelier Horizon',
      isActive: true,
      settings: { moodDays: [] },
    });
    backend.put(`orgs/${ORG}/services/s1`, { name: 'Studio', parentId: null });
    const person = (displayName: string, email: string, role: string) => ({
      orgId: ORG,
      email,
      displayName,
      role,
      isActive: true,
      primaryServiceId: 's1',
      serviceIds: ['s1'],
      vodeRevus: 120,
      featuresSeen: {},
    });
    backend.put(
      `orgs/${ORG}/users/claire`,
      person('Claire Petit', accounts.claire.email, 'employee'),
    );
    backend.put(`orgs/${ORG}/users/marc`, person('Marc Roux', accounts.marc.email, 'manager'));
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await backend?.stop();
  });

  async function visit(uid: keyof typeof accounts, route: string, theme = 'dark'): Promise<Page> {
    const page = await browser.context.newPage();
    page.setDefaultTimeout(10_000);
    await presetSignedInTab(page, backend.session(uid), theme);
    await page.goto(backend.url + route);
    return page;
  }

  it('takes a returning user from the start page to the dashboard', async () => {
    const page = await visit('claire', '/');
    await page.waitForURL('**/dashboard');
    await page.getByText('Claire Petit').first().waitFor();
    await page.close();
  });

  it('keeps deep-linked pages across reloads, in the manager view for "/manager" pages', async () => {
    const page = await visit('marc', '/manager/live');
    await page.getByRole('heading', { name: /^Live Hebdo/ }).waitFor();
    await page.reload();
    await page.getByRole('heading', { name: /^Live Hebdo/ }).waitFor();
    expect(page.url()).toBe(backend.url + '/manager/live');
    // The manager may switch back to the employee view.
    await page.getByRole('button', { name: 'Collab' }).click();
    await page.waitForURL('**/dashboard');

    await page.goto(backend.url + '/wallet/');
    await page.getByRole('heading', { name: 'Mon portefeuille' }).waitFor();
    await page.waitForTimeout(600);
    await page.screenshot({ path: screenshotPath('client-signed-in-dark') });
    await page.close();

    const light = await visit('marc', '/manager/live', 'light');
    await light.getByRole('heading', { name: /^Live Hebdo/ }).waitFor();
    await light.waitForTimeout(600);
    await light.screenshot({ path: screenshotPath('client-signed-in-light') });
    await light.close();
  });

  it('shows the suspended screen while the organisation is suspended, without a reload', async () => {
    const page = await visit('claire', '/wallet');
    await page.getByRole('heading', { name: 'Mon portefeuille' }).waitFor();
    backend.put(`orgs/${ORG}`, { name: 'Atelier Horizon', isActive: false });
    await page.getByRole('heading', { name: 'Organisation suspendue' }).waitFor();
    await page.waitForTimeout(600);
    await page.screenshot({ path: screenshotPath('client-suspended') });
    backend.put(`orgs/${ORG}`, { name: 'Atelier Horizon', isActive: true });
    await page.getByRole('heading', { name: 'Mon portefeuille' }).waitFor();
    await page.close();
  });

  it('explains a session whose profile does not exist, and leads back to sign-in', async () => {
    const page = await visit('ghost', '/dashboard');
    await page.getByRole('heading', { name: 'Accès impossible' }).waitFor();
    expect(await page.getByText('User not found in organization').isVisible()).toBe(true);
    await page.screenshot({ path: screenshotPath('client-access-denied') });
    await page.getByRole('button', { name: 'Retour à la connexion' }).click();
    await page.waitForURL('**/login');
    await page.close();
  });
});
