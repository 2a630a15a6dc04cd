// A duel against the real backend and its demo organisation: one colleague creates
// it and plays, the other plays from the dashboard, and both dashboards show the
// result. Pictures of every duel screen in both themes; the creator plays in the dark
// theme, the opponent in the light one.
//
// Skipped unless TESSIV_DEMO_PASSWORD names the demo accounts' password and
// TESSIV_ADMIN_BINARY the admin tool that seeds a fresh data folder.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import {
  type Browser,
  openBrowser,
  screenshotBothThemes,
  screenshotPath,
  shownTheme,
} from './support/browser';
import {
  ADMIN_BINARY,
  connectAs,
  DEMO_PASSWORD,
  type SeededData,
  seedDemoOrganisation,
  signInDemoMember,
} from './support/demo-org';

const CREATOR = 'hugo.petit@lumiere-demo.fr';
const OPPONENT = 'chloe.durand@lumiere-demo.fr';
const ENABLED = Boolean(DEMO_PASSWORD && ADMIN_BINARY);

describe.skipIf(!ENABLED)('duels with the demo organisation', () => {
  let backend: RunningBackend;
  let seeded: SeededData;
  let creatorBrowser: Browser;
  let opponentBrowser: Browser;

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    creatorBrowser = await openBrowser({ width: 1280, height: 820 });
    opponentBrowser = await openBrowser({ width: 1280, height: 820 });
  });

  afterAll(async () => {
    await creatorBrowser?.close();
    await opponentBrowser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  const signIn = (browser: Browser, email: string, theme: 'dark' | 'light') =>
    signInDemoMember(browser.context, {
      url: backend.url,
      email,
      theme,
      timeoutMs: 15_000,
      freshStorage: true,
    });

  async function shoot(page: Page, name: string) {
    await page.waitForTimeout(500);
    await screenshotBothThemes(page, name);
  }

  const game = (page: Page) => page.getByRole('dialog', { name: 'Défi 1v1' });

  /** Plays every question; those in `timeouts` are left to the clock. */
  async function play(page: Page, prefix: string, timeouts: number[] = []) {
    const modal = game(page);
    await modal.getByText('Question 1/5').waitFor({ timeout: 20_000 });
    const firstAnswer = [0, 1, 2, 3, 4].find((i) => !timeouts.includes(i));
    for (let i = 0; i < 5; i++) {
      await modal.getByText(`Question ${i + 1}/5`).waitFor();
      if (i === 0) await shoot(page, `${prefix}-question`);
      if (timeouts.includes(i)) {
        // The clock answers −1 on its own after ten seconds.
        await modal
          .getByText('0s')
          .or(modal.getByText(`Question ${i + 2}/5`))
          .first()
          .waitFor({
            timeout: 15_000,
          });
      } else {
        await modal
          .getByRole('button', { name: /^[ABCD]/ })
          .nth(i % 4)
          .click();
        if (i === firstAnswer) {
          // The correction shows for 1.2 s, too short for a second picture: each
          // player takes it in their own theme.
          await modal.getByTestId('choice-right').waitFor();
          await page.screenshot({
            path: screenshotPath(`duel-play-feedback-${await shownTheme(page)}`),
          });
        }
      }
      await page.waitForTimeout(1400);
    }
  }

  it('is created by one colleague, played by both, and shown on both dashboards', async () => {
    const creatorSession = await connectAs(backend.url, CREATOR);
    const opponentSession = await connectAs(backend.url, OPPONENT);
    const orgId = creatorSession.orgId;
    const balance = async (s: typeof creatorSession) =>
      Number((await s.read(`orgs/${orgId}/users/${s.uid}`))?.vodeRevus ?? 0);
    const creatorBefore = await balance(creatorSession);
    const opponentBefore = await balance(opponentSession);
    expect(creatorBefore).toBeGreaterThanOrEqual(5);
    expect(opponentBefore).toBeGreaterThanOrEqual(5);

    // The creator: three steps, then plays at once.
    const creator = await signIn(creatorBrowser, CREATOR, 'dark');
    await creator.goto(backend.url + '/create-challenge');
    await creator.getByText('Choisir un adversaire').waitFor();
    await creator.getByPlaceholder('Rechercher un collègue...').fill('chloé');
    await creator.getByRole('button', { name: /Chloé Durand/ }).click();
    await shoot(creator, 'duel-create-opponent');
    await creator.getByRole('button', { name: /Configuration/ }).click();
    await creator.getByRole('button', { name: 'Sciences', exact: true }).click();
    await shoot(creator, 'duel-create-configuration');
    await creator.getByRole('button', { name: /Confirmation/ }).click();
    await creator.getByText('Résumé du défi').waitFor();
    await shoot(creator, 'duel-create-confirmation');
    await creator.getByRole('button', { name: 'Lancer le défi !' }).click();
    await creator.getByRole('dialog', { name: 'Défi envoyé !' }).waitFor();
    await shoot(creator, 'duel-created');
    await creator.getByRole('button', { name: 'Jouer maintenant' }).click();
    await game(creator)
      .getByText(/^[123]$/)
      .first()
      .waitFor();
    await shoot(creator, 'duel-countdown');
    await play(creator, 'duel-play-creator');
    await game(creator).getByText('En attente...').waitFor();
    await game(creator).getByText("Chloé Durand n'a pas encore joué").waitFor();
    await shoot(creator, 'duel-result-waiting');
    await game(creator).getByRole('button', { name: 'Fermer' }).last().click();
    await creator.waitForURL(/tab=challenges/);
    await creator.getByText('En attente', { exact: true }).waitFor();
    await shoot(creator, 'duel-tab-running');

    // The opponent: finds it in the Défis tab, lets the first clock run out.
    const opponent = await signIn(opponentBrowser, OPPONENT, 'light');
    await opponent.goto(backend.url + '/dashboard?tab=challenges');
    await opponent.getByText('Jouer', { exact: true }).waitFor();
    await shoot(opponent, 'duel-tab-received');
    await opponent.getByText('Jouer', { exact: true }).click();
    await play(opponent, 'duel-play-opponent', [0]);
    const banner = game(opponent).getByText(/^(VICTOIRE !|ÉGALITÉ|DÉFAITE)$/);
    await banner.waitFor({ timeout: 20_000 });
    await shoot(opponent, 'duel-result-opponent');

    // The server judged both: the opponent's timeout counts ten seconds.
    const path = await creatorSession.call('query', {
      query: {
        collection: `orgs/${orgId}/challenges`,
        where: [{ field: ['creatorUid'], op: '==', value: creatorSession.uid }],
      },
    });
    const [duel] = (path as { docs: Array<{ fields: Record<string, unknown> }> }).docs;
    expect(duel?.fields.status).toBe('completed');
    const theirs = duel?.fields.opponentStats as { totalTimeMs: number; correctAnswers: number };
    expect(theirs.totalTimeMs).toBeGreaterThanOrEqual(9_000);
    expect(
      (duel?.fields.questions as Array<Record<string, unknown>>).every(
        (q) => !('correctIndex' in q),
      ),
    ).toBe(true);
    const outcome = duel?.fields.outcome as string;
    const delta = { creator_wins: [5, -5], opponent_wins: [-5, 5], draw: [0, 0] }[outcome]!;
    await expect.poll(() => balance(creatorSession)).toBe(creatorBefore + delta[0]!);
    await expect.poll(() => balance(opponentSession)).toBe(opponentBefore + delta[1]!);
    creatorSession.close();
    opponentSession.close();

    // Both dashboards list the finished duel with its result.
    const label = (mine: boolean) =>
      outcome === 'draw' ? 'Égalité' : mine ? 'Victoire' : 'Défaite';
    await game(opponent).getByRole('button', { name: 'Fermer' }).last().click();
    await opponent.getByRole('button', { name: 'Défis terminés (1)' }).click();
    await opponent.getByText(label(outcome === 'opponent_wins'), { exact: true }).waitFor();
    await shoot(opponent, 'duel-tab-finished-opponent');

    await creator.getByRole('button', { name: 'Défis terminés (1)' }).click();
    await creator.getByText(label(outcome === 'creator_wins'), { exact: true }).waitFor();
    await shoot(creator, 'duel-tab-finished-creator');
    await creator.getByRole('button', { name: /^vs Chloé Durand/ }).click();
    await game(creator)
      .getByText(/^(VICTOIRE !|ÉGALITÉ|DÉFAITE)$/)
      .waitFor();
    await shoot(creator, 'duel-result-creator');
  }, 180_000);
});
