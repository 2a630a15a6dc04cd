// The wall against the real backend and its demo organisation: a post with a mention
// and a GIF reaches a colleague live, who reacts and answers; the author gets the
// mention and the new-comment badge; a private post never reaches anyone else.
//
// Skipped unless TESSIV_DEMO_PASSWORD and TESSIV_ADMIN_BINARY are set (as `make test`
// does): the file seeds its own data folder with the admin tool.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, presetSignedInTab, screenshotPath } from './support/browser';
import {
  ADMIN_BINARY,
  connectAs,
  DEMO_PASSWORD,
  type SeededData,
  seedDemoOrganisation,
  storedSession,
} from './support/demo-org';

const AUTHOR = 'lea.martin@lumiere-demo.fr'; // Léa Martin
const READER = 'hugo.petit@lumiere-demo.fr'; // Hugo Petit
const OUTSIDER = 'chloe.durand@lumiere-demo.fr'; // not in the private duel's audience

describe.skipIf(!DEMO_PASSWORD || !ADMIN_BINARY)('the wall with the demo organisation', () => {
  let seeded: SeededData;
  let backend: RunningBackend;
  let author: Browser;
  let reader: Browser;

  async function open(email: string, theme = 'light'): Promise<Browser> {
    const browser = await openBrowser({ width: 1440, height: 900 });
    await presetSignedInTab(browser.page, await storedSession(backend.url, email), theme, {
      firstLoadOnly: true,
    });
    await browser.page.goto(backend.url + '/dashboard');
    await wall(browser.page).getByTestId('wall-feed').waitFor();
    return browser;
  }
  const wall = (page: Page) => page.getByTestId('wall-panel');

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    author = await open(AUTHOR);
    reader = await open(READER, 'dark');
  }, 60_000);

  afterAll(async () => {
    await author?.close();
    await reader?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  it('shows the demo wall, its mentions and its season end', async () => {
    const panel = wall(author.page);
    await panel.getByText('Le Zeziziza est vide').waitFor({ state: 'detached' });
    await panel.getByText('Fin de saison !').first().waitFor();
    await panel.getByText('Bon week-end', { exact: false }).count();
    expect(await panel.getByTestId('wall-post-card').count()).toBeGreaterThan(5);
    await author.page.screenshot({ path: screenshotPath('wall-panel-light') });
    await reader.page.screenshot({ path: screenshotPath('wall-panel-dark') });
  });

  it('counts posts arriving above the bottom, and jumps to a chosen day', async () => {
    // Smooth scrolls run on animation frames, slow on a busy machine.
    const settled = { timeout: 5_000 };
    const feedOf = (browser: Browser) => wall(browser.page).getByTestId('wall-feed');
    const scrollTop = (browser: Browser) => feedOf(browser).evaluate((el) => el.scrollTop);
    const fromBottom = (browser: Browser) =>
      feedOf(browser).evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
    for (const browser of [author, reader]) {
      await feedOf(browser).evaluate((el) => el.scrollTo({ top: 0 }));
      await expect.poll(() => scrollTop(browser)).toBe(0);
    }

    // The colleague's own posts take them to the bottom; the author, scrolled up, stays
    // where she is and is told how many arrived.
    const box = wall(reader.page).getByLabel('Ecrire sur le mur...');
    for (const [text, bar] of [
      ['Café à 10h ?', '1 nouveau message'],
      ['Rendez-vous au troisième étage', '2 nouveaux messages'],
    ]) {
      await box.fill(text);
      await box.press('Control+Enter');
      await wall(author.page).getByRole('button', { name: bar }).waitFor();
      await expect.poll(() => fromBottom(reader), settled).toBeLessThanOrEqual(1);
      expect(await scrollTop(author)).toBe(0);
    }
    await author.page.screenshot({ path: screenshotPath('wall-new-messages-light') });
    await wall(author.page).getByRole('button', { name: '2 nouveaux messages' }).click();
    await expect.poll(() => fromBottom(author), settled).toBeLessThanOrEqual(1);
    await wall(author.page).getByText('Rendez-vous au troisième étage').waitFor();
    expect(
      await wall(author.page)
        .getByRole('button', { name: /nouveaux? messages?$/ })
        .count(),
    ).toBe(0);

    // The date menu: the second day lands with its separator, and so its first item,
    // at the top of the feed.
    await wall(author.page).getByTitle('Aller à une date').click();
    const entries = author.page.getByRole('menuitem');
    expect(await entries.count()).toBeGreaterThan(1);
    const day = (await entries.nth(1).textContent())!;
    await entries.nth(1).click();
    const separator = feedOf(author).locator(`[data-day-label="${day}"]`).first();
    const offset = () =>
      separator.evaluate(
        (sep) =>
          sep.getBoundingClientRect().top -
          sep.closest('[data-testid="wall-feed"]')!.getBoundingClientRect().top,
      );
    await expect.poll(async () => Math.abs(await offset()), settled).toBeLessThanOrEqual(1);
    await author.page.screenshot({ path: screenshotPath('wall-jump-to-date-light') });
    await feedOf(author).evaluate((el) => el.scrollTo({ top: el.scrollHeight }));
  });

  it('carries a post with a mention and a GIF to a colleague, who reacts and answers', async () => {
    const box = wall(author.page).getByLabel('Ecrire sur le mur...');
    await box.fill('Regarde ça @Hugo');
    const suggestion = wall(author.page).getByTestId('composer-suggestions');
    await suggestion.getByRole('button', { name: 'Hugo Petit' }).click();
    expect(await box.inputValue()).toBe('Regarde ça @Hugo_Petit ');
    await wall(author.page).getByRole('button', { name: 'GIF', exact: true }).click();
    const picker = wall(author.page).getByTestId('gif-picker');
    await picker.getByPlaceholder('Rechercher un GIF...').fill('bravo');
    await picker.getByRole('button', { name: 'Bravo !' }).click();

    // The colleague sees it arrive, mention and GIF included.
    const card = wall(reader.page)
      .getByTestId('wall-post-card')
      .filter({ hasText: 'Regarde ça @Hugo Petit' });
    await card.waitFor();
    expect(await card.locator('img[src*="/v1/gifs/media/bravo.gif"]').count()).toBe(1);

    // A reaction through the picker, then a comment that mentions the author.
    await card.getByRole('button', { name: 'Réagir' }).click();
    await reader.page.locator('em-emoji-picker button[aria-label="😀"]').first().click();
    await card.getByRole('button', { pressed: true }).waitFor();
    await card.getByRole('button', { name: 'Commenter' }).click();
    const thread = wall(reader.page).getByTestId('thread-view');
    await thread.getByText('Aucun commentaire pour le moment').waitFor();
    await thread.getByLabel('Repondre...').fill('Merci @Léa_Martin superbe !');
    await thread.getByLabel('Repondre...').press('Control+Enter');
    await thread.getByTestId('comment-row').filter({ hasText: 'superbe' }).waitFor();
    await reader.page.screenshot({ path: screenshotPath('wall-thread-dark') });

    // The author: the mention badge, the new-comment badge, and the reaction.
    const own = wall(author.page)
      .getByTestId('wall-post-card')
      .filter({ hasText: 'Regarde ça @Hugo Petit' });
    await own.getByTestId('unseen-badge').filter({ hasText: '+1 nouveau' }).waitFor();
    await own.getByTestId('reaction-bar').getByText('1').waitFor();
    // The demo already mentions her once; the comment makes it two.
    const mentions = wall(author.page).getByRole('button', { name: 'Mes mentions' });
    await mentions.getByText('2', { exact: true }).waitFor();
    await mentions.click();
    await wall(author.page)
      .getByText(/@mentions \(\d+\)/)
      .waitFor();
    await wall(author.page)
      .getByTestId('wall-post-card')
      .filter({ hasText: 'Regarde ça' })
      .waitFor();
    expect(await wall(author.page).getByText('Bonne semaine à toute').count()).toBe(0);
    await author.page.screenshot({ path: screenshotPath('wall-mentions-light') });
  });

  it('keeps the private duel from anyone outside its audience', async () => {
    const outsider = await connectAs(backend.url, OUTSIDER);
    try {
      const path = `orgs/${outsider.orgId}/wallPosts/demo_duel_private`;
      await expect(outsider.read(path)).rejects.toThrow(/permission-denied/);
      const { docs } = (await outsider.call('query', {
        query: {
          collection: `orgs/${outsider.orgId}/wallPosts`,
          orderBy: { field: ['createdAt'], direction: 'desc' },
          limit: 50,
        },
      })) as { docs: { path: string }[] };
      expect(docs.length).toBeGreaterThan(5);
      expect(docs.some((d) => d.path.endsWith('demo_duel_private'))).toBe(false);
    } finally {
      outsider.close();
    }
    // Neither of the two open walls belongs to the duel's audience.
    expect(await wall(author.page).getByText('VS Julien Moreau').count()).toBe(0);
    expect(await wall(reader.page).getByText('VS Julien Moreau').count()).toBe(0);
  });

  it('lists the same feed on the page "/zeziziza"', async () => {
    for (const [browser, theme] of [
      [author, 'light'],
      [reader, 'dark'],
    ] as const) {
      await browser.page.goto(backend.url + '/zeziziza');
      await browser.page.getByRole('heading', { name: 'Zeziziza' }).waitFor();
      await browser.page.getByTestId('zeziziza-list').waitFor();
      await browser.page.screenshot({ path: screenshotPath(`zeziziza-${theme}`) });
    }
    expect(author.pageErrors).toEqual([]);
    expect(reader.pageErrors).toEqual([]);
  });
});
