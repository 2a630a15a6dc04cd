// The manager space against the real backend and its demo organisation: the
// weekly live view by scope, an anonymised team, the KPI library, and a flash
// mood that an employee answers in another browser while the manager watches.
//
// Skipped unless TESSIV_DEMO_PASSWORD names the demo accounts' password and
// TESSIV_ADMIN_BINARY the admin tool that seeds a fresh data folder.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, screenshotAfter } from './support/browser';
import {
  ADMIN_BINARY,
  DEMO_PASSWORD,
  type SeededData,
  seedDemoOrganisation,
  signInDemoMember,
} from './support/demo-org';

const MANAGER = 'julien.moreau@lumiere-demo.fr';
// Her scope holds two services, one of them too small to show figures.
const SMALL_TEAM_MANAGER = 'sophie.bernard@lumiere-demo.fr';
const ADMIN = 'camille.lefevre@lumiere-demo.fr';
const EMPLOYEE = 'hugo.petit@lumiere-demo.fr';
const ENABLED = Boolean(DEMO_PASSWORD && ADMIN_BINARY);

describe.skipIf(!ENABLED)('manager space with the demo organisation', () => {
  let backend: RunningBackend;
  let seeded: SeededData;
  let managerBrowser: Browser;
  let employeeBrowser: Browser;

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    managerBrowser = await openBrowser({ width: 1280, height: 820 });
    employeeBrowser = await openBrowser({ width: 1280, height: 820 });
  });

  afterAll(async () => {
    await managerBrowser?.close();
    await employeeBrowser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  const signIn = (browser: Browser, email: string, theme: 'dark' | 'light') =>
    signInDemoMember(browser.context, {
      url: backend.url,
      email,
      theme,
      timeoutMs: 10_000,
      freshStorage: true,
    });

  /** With `scrolled`, a second picture shows the end of a page taller than the window. */
  async function shoot(page: Page, name: string, { scrolled = false } = {}) {
    // Let rings and panels finish their transitions.
    await screenshotAfter(page, name, 800);
    if (!scrolled) return;
    await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
    await screenshotAfter(page, `${name}-end`, 300);
    await page.evaluate(() => window.scrollTo(0, 0));
  }

  const scopePanel = (page: Page) => page.getByRole('navigation', { name: 'Périmètre' });
  const liveHeading = (page: Page, scope: string) =>
    page.getByRole('heading', { name: `Live Hebdo — ${scope}` });
  /** The live view once its document has arrived, with figures or anonymised. */
  const liveLoaded = (page: Page) =>
    page
      .getByRole('region', { name: 'Pulse Score' })
      .or(page.getByText('Données anonymisées'))
      .first()
      .waitFor();

  it('switches to the manager space, changes scope and explains the KPIs', async () => {
    const page = await signIn(managerBrowser, MANAGER, 'dark');
    await page.getByRole('button', { name: 'Manager' }).click();
    await page.waitForURL('**/manager/live');
    await liveHeading(page, 'Opérations').waitFor();
    await liveLoaded(page);
    await shoot(page, 'manager-live-dark', { scrolled: true });

    // Only the manager's own services are offered, without the whole organisation.
    expect(await scopePanel(page).getByRole('button', { name: 'Global' }).count()).toBe(0);
    expect(await scopePanel(page).getByRole('button', { name: 'Commercial' }).count()).toBe(0);
    await scopePanel(page).getByRole('button', { name: 'Production', exact: true }).click();
    await liveHeading(page, 'Production').waitFor();
    await liveLoaded(page);

    await page
      .getByRole('region', { name: 'Pulse Score' })
      .getByRole('button', { name: 'info KPIs' })
      .click();
    const library = page.getByRole('complementary', { name: 'Bibliothèque KPIs' });
    await library
      .getByText('Mood (40%) + Participation (30%) + Activité (20%) + Tendance (10%)')
      .waitFor();
    await library.getByText('Seuil médian :').waitFor();
    await shoot(page, 'manager-kpi-library-dark');
    await library.getByRole('button', { name: 'Fermer' }).click();

    await scopePanel(page).getByRole('button', { name: 'Opérations', exact: true }).click();
    await liveHeading(page, 'Opérations').waitFor();
    await page
      .getByRole('region', { name: 'Participation' })
      .getByRole('link', { name: /Détails par équipe/ })
      .click();
    await page.waitForURL('**/manager/team-details?metric=participation');
    const teams = page.getByRole('list', { name: 'Équipes' });
    for (const team of ['Logistique', 'Production']) {
      await teams
        .getByRole('listitem', { name: team })
        .getByText(/^\d+%$/)
        .waitFor();
    }
    await shoot(page, 'manager-team-details-dark');
    await page.close();
  });

  it('shows a manager the small team of their scope as anonymised', async () => {
    const page = await signIn(managerBrowser, SMALL_TEAM_MANAGER, 'light');
    await page.getByRole('button', { name: 'Manager' }).click();
    await page.waitForURL('**/manager/live');
    await liveHeading(page, 'Ventes France').waitFor();
    await liveLoaded(page);
    await shoot(page, 'manager-live-scope-light');
    await scopePanel(page).getByRole('button', { name: 'Marketing', exact: true }).click();
    await liveHeading(page, 'Marketing').waitFor();
    await page.getByText('Données anonymisées').waitFor();
    await page.getByText(/^Minimum \d+ répondants requis$/).waitFor();
    expect(await page.getByRole('main').getByText('/100').count()).toBe(0);
    await shoot(page, 'manager-live-anonymised-light');
    await page.close();
  });

  it('lists the small team among the organisation\'s teams as "***"', async () => {
    const page = await signIn(managerBrowser, ADMIN, 'dark');
    await page.goto(backend.url + '/manager/team-details?metric=pulse');
    const teams = page.getByRole('list', { name: 'Équipes' });
    const marketing = teams.getByRole('listitem', { name: 'Marketing' });
    await marketing.getByText('***').waitFor();
    expect(await marketing.getByText(/\d+\/100/).count()).toBe(0);
    // Which other teams fall under the threshold depends on the week's random answers.
    await teams
      .getByText(/^\d+\/100$/)
      .first()
      .waitFor();
    await shoot(page, 'manager-team-details-anonymised-dark');
    await page.close();
  });

  it('sends a flash mood that an employee answers live', async () => {
    const question = `Tout roule cette semaine ? (${Date.now() % 10_000})`;
    const manager = await signIn(managerBrowser, MANAGER, 'light');
    await manager.goto(backend.url + '/manager/actions');
    await manager.getByRole('heading', { name: 'Nouvelle question FlashMood' }).waitFor();
    await manager.getByLabel('Question', { exact: true }).fill(question);
    await manager.getByRole('button', { name: '12h' }).click();
    await shoot(manager, 'manager-actions-create-light');
    await manager.getByRole('button', { name: 'Envoyer la question' }).click();
    await manager.getByText('Question envoyée !').waitFor();
    // The history opens by itself with the new poll running.
    await manager.getByRole('tab', { name: /En cours/ }).waitFor();
    const card = manager.getByRole('region', { name: question });
    await card.waitFor();
    await card.getByText(/^0\/\d+$/).waitFor();

    // The employee checks in first: the flash mood takes the Mood tab after that.
    const employee = await signIn(employeeBrowser, EMPLOYEE, 'light');
    await employee.goto(backend.url + '/checkin');
    await employee.getByRole('button', { name: /En poste/ }).click();
    for (const answer of ["À l'aise", 'Correctement', 'Oui', 'Oui', 'À peu près']) {
      await employee.waitForTimeout(350);
      await employee.getByRole('button', { name: answer, exact: true }).click();
    }
    await employee.getByRole('main').getByText('+80 ɱ').waitFor();
    await employee.goto(backend.url + '/dashboard?tab=mood');
    await employee.getByText(question).waitFor({ timeout: 15_000 });
    await employee.getByRole('button', { name: 'Oui', exact: true }).click();
    await employee.getByText('Merci !').waitFor();

    // The manager's card follows the answer without a reload.
    // One answer is under the organisation's threshold: the split stays hidden.
    await card
      .getByText(/^Résultats visibles à partir de \d+ réponses$/)
      .waitFor({ timeout: 15_000 });
    await card.getByText(/^1\/\d+$/).waitFor();
    await shoot(manager, 'manager-flashmood-answered-light');
    await employee.close();
    await manager.close();
  });

  for (const theme of ['dark', 'light'] as const) {
    it(`draws every manager page (${theme})`, async () => {
      const page = await signIn(managerBrowser, ADMIN, theme);
      await page.goto(backend.url + '/manager');
      await page.waitForURL('**/manager/live');
      await liveHeading(page, 'Global').waitFor();
      // The whole organisation is large enough for figures every week.
      await page.getByRole('region', { name: 'Pulse Score' }).getByText(/^\d+$/).waitFor();
      await page.getByRole('region', { name: 'Mood par dimension' }).waitFor();
      await shoot(page, `manager-live-global-${theme}`, { scrolled: true });

      await page.goto(backend.url + '/manager/team-details?metric=mood');
      await page.getByRole('list', { name: 'Équipes' }).waitFor();
      await shoot(page, `manager-team-details-mood-${theme}`, { scrolled: true });

      await page.goto(backend.url + '/manager/actions');
      const menu = page.getByRole('navigation', { name: 'Actions' });
      await menu.getByRole('button', { name: /Historique FlashMood/ }).click();
      await page.getByRole('tab', { name: /Terminés/ }).waitFor();
      await shoot(page, `manager-actions-history-${theme}`);
      await menu.getByRole('button', { name: /Créer un Blindtest/ }).click();
      await page.getByRole('button', { name: /Programmer le Blind Test/ }).waitFor();
      await shoot(page, `manager-actions-blindtest-${theme}`);
      await page.close();
    });
  }

  it('sends an employee who opens a manager address to the dashboard', async () => {
    const page = await signIn(employeeBrowser, EMPLOYEE, 'dark');
    await page.goto(backend.url + '/manager/live');
    await page.waitForURL('**/dashboard');
    expect(await page.getByRole('complementary', { name: 'Espace manager' }).count()).toBe(0);
    await page.close();
  });
});
