// The application shell against the real backend and its demo organisation:
// a gift crossing between two browsers, the check-in celebration, the manager
// switch, and the shell's screens in both themes.
//
// Skipped unless TESSIV_DEMO_PASSWORD and TESSIV_ADMIN_BINARY are set (as
// `make test` does): the file seeds its own data folder with the admin tool.
import type { Locator, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { formatZidaz } from '../client/lib/format';
import { type RunningBackend, startBackend } from './support/backend';
import {
  type Browser,
  openBrowser,
  presetSignedInTab,
  screenshotPath,
  takeScreenshot,
} from './support/browser';
import {
  ADMIN_BINARY,
  connectAs,
  DEMO_PASSWORD,
  type SeededData,
  seedDemoOrganisation,
  storedSession,
} from './support/demo-org';

const accounts = {
  lea: 'lea.martin@lumiere-demo.fr',
  lucas: 'lucas.leroy@lumiere-demo.fr',
  julien: 'julien.moreau@lumiere-demo.fr',
};
type Person = keyof typeof accounts;
// The overlay's settling time: rewards of its first moments wait for the next start.
const CELEBRATION_SETTLE_MS = 2000;

/** The bell's figure for a number of unread notifications ("" when there are none). */
function bellFigure(count: number): string {
  return count === 0 ? '' : count > 9 ? '9+' : String(count);
}

describe.skipIf(!DEMO_PASSWORD || !ADMIN_BINARY)('the shell with the demo organisation', () => {
  let seeded: SeededData;
  let backend: RunningBackend;
  let browser: Browser;

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    // The last --data-dir given wins over the throw-away one.
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  async function visit(who: Person, route: string, theme = 'dark', on = browser): Promise<Page> {
    const page = await on.context.newPage();
    const session = await storedSession(backend.url, accounts[who]);
    await presetSignedInTab(page, session, theme, { firstLoadOnly: true });
    await page.goto(backend.url + route);
    return page;
  }

  const shoot = takeScreenshot;

  async function zidaz(balance: Locator): Promise<number> {
    return Number((await balance.innerText()).replace(/\D/g, ''));
  }

  async function bellCount(page: Page): Promise<string> {
    const label = await page
      .getByRole('button', { name: /^Notifications/ })
      .getAttribute('aria-label');
    return /\((.+)\)/.exec(label ?? '')?.[1] ?? '';
  }

  it('celebrates the check-in reward once: not again after a reload', async () => {
    const page = await visit('lea', '/checkin');
    await page.getByRole('button', { name: /En congé/ }).waitFor();
    // Only this wait makes the reward arrive while the overlay watches.
    await page.waitForTimeout(CELEBRATION_SETTLE_MS + 100);
    await page.getByRole('button', { name: /En congé/ }).click();
    const overlay = page.getByText('Cliquez pour fermer');
    await overlay.waitFor();
    expect(await page.getByText('Check-in hebdomadaire').count()).toBeGreaterThan(0);
    // Straight away: the overlay leaves by itself after a few seconds.
    await page.screenshot({ path: screenshotPath('shell-live-celebration-dark') });
    // It leaves by itself.
    await overlay.waitFor({ state: 'detached' });

    const lea = await connectAs(backend.url, accounts.lea);
    await expect
      .poll(
        async () => (await lea.read(`orgs/${lea.orgId}/wallets/${lea.uid}`))?.pendingCelebration,
      )
      .toBeNull();
    lea.close();

    await page.reload();
    await page.getByText('Déjà fait cette semaine').waitFor();
    expect(await overlay.count()).toBe(0);
    await page.close();
  });

  it('carries a gift from "Offrir" to a colleague signed in elsewhere, live', async () => {
    const other = await openBrowser();
    try {
      const receiver = await visit('lucas', '/dashboard', 'dark', other);
      const balance = receiver.getByTestId('wallet-balance');
      await balance.waitFor();
      const before = await zidaz(balance);
      const lucas = await connectAs(backend.url, accounts.lucas);
      const { docs } = (await lucas.call('query', {
        query: {
          collection: `orgs/${lucas.orgId}/users/${lucas.uid}/notifications`,
          where: [{ field: ['isRead'], op: '==', value: false }],
        },
      })) as { docs: Array<{ fields: { type: string } }> };
      lucas.close();
      // Mentions never count on the bell.
      const unread = docs.filter((d) => !d.fields.type.startsWith('mention_')).length;
      await expect.poll(() => bellCount(receiver)).toBe(bellFigure(unread));

      const sender = await visit('lea', '/dashboard');
      const senderBalance = sender.getByTestId('wallet-balance');
      await senderBalance.waitFor();
      const senderBefore = await zidaz(senderBalance);
      await sender.getByRole('button', { name: 'Offrir' }).click();
      await sender.getByPlaceholder('Rechercher un collegue...').fill('lucas');
      await sender.getByRole('button', { name: /Lucas Leroy/ }).click();
      await sender.getByText('Gift pour Lucas Leroy').waitFor();
      for (let i = 0; i < 4; i++) await sender.getByRole('button', { name: 'Plus' }).click();
      await sender
        .getByPlaceholder('Un petit mot pour accompagner votre gift...')
        .fill('Merci pour le coup de main !');
      await shoot(sender, 'shell-live-send-gift-dark');
      await sender.getByRole('button', { name: 'Envoyer 5 ɱ' }).click();
      await sender.getByText('Gift pour Lucas Leroy').waitFor({ state: 'detached' });
      await senderBalance.getByText(formatZidaz(senderBefore - 5)).waitFor();

      // No reload: the receiver's screens follow the live data.
      await balance.getByText(formatZidaz(before + 5)).waitFor();
      await expect.poll(() => bellCount(receiver)).toBe(bellFigure(unread + 1));
      await receiver.getByRole('button', { name: /^Notifications/ }).click();
      await receiver.getByText('Cadeau reçu').first().waitFor();
      await receiver
        .getByText(/Léa Martin t.a offert 5/)
        .first()
        .waitFor();
      await shoot(receiver, 'shell-live-gift-received-dark');
      await sender.close();
    } finally {
      await other.close();
    }
  });

  it('switches a manager to "/manager/live" in the manager layout', async () => {
    const page = await visit('julien', '/dashboard', 'light');
    await page.getByRole('complementary', { name: 'Mur' }).waitFor();
    await page.getByRole('button', { name: 'Manager' }).click();
    await page.waitForURL('**/manager/live');
    await page.getByRole('complementary', { name: 'Espace manager' }).waitFor();
    expect(await page.getByRole('complementary', { name: 'Mur' }).count()).toBe(0);
    const nav = page.getByRole('navigation', { name: 'Navigation principale' });
    await nav.getByRole('link', { name: 'Live' }).waitFor();
    expect(await nav.getByRole('link', { name: 'Mood' }).count()).toBe(0);
    await shoot(page, 'shell-live-manager-light');
    await page.close();
  });

  it('offers the gift dialog from "/pulse"', async () => {
    const page = await visit('lucas', '/pulse', 'light');
    await page.getByRole('button', { name: 'Être généreux avec ses collègues' }).click();
    await page.getByText('Choisissez un destinataire').waitFor();
    await page.getByPlaceholder('Rechercher un collegue...').fill('martin');
    await page.getByRole('button', { name: /Léa Martin/ }).click();
    await page.getByText('Gift pour Léa Martin').waitFor();
    await shoot(page, 'shell-live-pulse-gift-light');
    await page.close();
  });

  for (const theme of ['dark', 'light'] as const) {
    it(`draws the shell, wallet, notifications and account (${theme})`, async () => {
      // The receiver of the gift above: a notification and a gift to show.
      const page = await visit('lucas', '/dashboard', theme);
      await page.getByRole('complementary', { name: 'Mur' }).waitFor();
      await page.getByRole('button', { name: 'Afficher le panneau' }).click();
      await page.getByRole('complementary', { name: 'Classements' }).waitFor();
      await shoot(page, `shell-live-home-${theme}`);

      await page.getByRole('link', { name: 'Mon portefeuille' }).click();
      await page.getByText('Merci pour le coup de main !').first().waitFor();
      await shoot(page, `shell-live-wallet-${theme}`);

      await page.goto(backend.url + '/notifications');
      await page.getByText('Cadeau reçu').first().waitFor();
      await shoot(page, `shell-live-notifications-${theme}`);

      await page.getByRole('link', { name: 'Mon compte' }).click();
      await page.getByRole('heading', { name: 'Mon compte' }).waitFor();
      await shoot(page, `shell-live-account-${theme}`);
      await page.close();
    });
  }
});
