// The play screen against the real backend and its demo organisation: an administrator
// schedules a live quiz and joins it with a colleague; both play it on screen in their own
// browser, from the lobby (reactions seen by the other) through the start, the questions
// and their reveals to the results and the payouts. One plays in the dark theme, the
// other in the light one, and every phase is photographed in both.
//
// The game runs on the server's real clock: five questions of ten seconds, about
// seventy seconds of play. Skipped unless TESSIV_DEMO_PASSWORD and TESSIV_ADMIN_BINARY
// are set.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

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
  callFunctionAs,
  connectAs,
  DEMO_PASSWORD,
  type ProtocolSession,
  type SeededData,
  seedDemoOrganisation,
  storedSession,
} from './support/demo-org';

const ADMIN = 'camille.lefevre@lumiere-demo.fr';
const COLLEAGUE = 'hugo.petit@lumiere-demo.fr';
const ONLOOKER = 'julien.moreau@lumiere-demo.fr';
const ENABLED = Boolean(DEMO_PASSWORD && ADMIN_BINARY);
const QUESTIONS = 5;

describe.skipIf(!ENABLED)('the live game play screen', () => {
  let backend: RunningBackend;
  let seeded: SeededData;
  let watcher: ProtocolSession;
  const browsers: Browser[] = [];

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    // The last --data-dir given wins over the throw-away one.
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    watcher = await connectAs(backend.url, ADMIN);
  });

  afterAll(async () => {
    watcher?.close();
    for (const b of browsers) await b.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  async function openAs(email: string, theme: 'dark' | 'light', route: string): Promise<Page> {
    const browser = await openBrowser({ width: 1280, height: 820 });
    browsers.push(browser);
    const page = browser.page;
    page.setDefaultTimeout(20_000);
    await presetSignedInTab(page, await storedSession(backend.url, email), theme, {
      firstLoadOnly: true,
    });
    await page.goto(backend.url + route);
    return page;
  }

  async function waitForStatus(gamePath: string, status: string) {
    await expect
      .poll(async () => (await watcher.read(gamePath))?.status, { timeout: 30_000 })
      .toBe(status);
  }

  const shootBoth = (pages: [Page, Page], phase: string) =>
    Promise.all([
      takeScreenshot(pages[0], `live-play-${phase}-dark`),
      takeScreenshot(pages[1], `live-play-${phase}-light`),
    ]);
  // For screens that move on within seconds (rising reactions, the countdown): at once.
  const snapBoth = (pages: [Page, Page], phase: string) =>
    Promise.all([
      pages[0].screenshot({ path: screenshotPath(`live-play-${phase}-dark`) }),
      pages[1].screenshot({ path: screenshotPath(`live-play-${phase}-light`) }),
    ]);

  /** A live quiz of five questions, its lobby open, started only by the administrator. */
  async function quizInLobby() {
    const orgId = watcher.orgId;
    const { gameId } = (await callFunctionAs(backend.url, ADMIN, 'createLiveQuiz', {
      orgId,
      scheduledAt: new Date(Date.now() + 10 * 60 * 1000).toISOString(),
      config: { theme: 'Histoire', questionCount: QUESTIONS },
      autoStartEnabled: false,
      minPlayers: 2,
    })) as { gameId: string };
    const gamePath = `orgs/${orgId}/addons/blindtest/games/${gameId}`;
    await waitForStatus(gamePath, 'scheduled');
    await callFunctionAs(backend.url, ADMIN, 'openBlindTestLobby', { orgId, gameId });
    await waitForStatus(gamePath, 'lobby');
    return { orgId, gameId, gamePath };
  }

  it('plays a live quiz from the lobby to the payouts', async () => {
    const { gameId, gamePath } = await quizInLobby();

    // Both join from the game page, which opens the play screen.
    const admin = await openAs(ADMIN, 'dark', `/game?id=${gameId}`);
    await admin.getByRole('button', { name: /Rejoindre le lobby · 20 ɱ/ }).click();
    await admin.waitForURL(/\/game\/play\?id=/);
    await admin.getByText('Gains du podium').waitFor();
    await admin.getByText(/^Début dans \d+:\d\d$/).waitFor();
    await admin.getByText('Encore 1 joueur pour lancer auto').waitFor();
    const start = admin.getByRole('button', { name: 'En attente (1/2 joueurs)' });
    await expect.poll(() => start.isDisabled()).toBe(true);

    const colleague = await openAs(COLLEAGUE, 'light', `/game?id=${gameId}`);
    await colleague.getByRole('button', { name: /Rejoindre le lobby · 20 ɱ/ }).click();
    await colleague.waitForURL(/\/game\/play\?id=/);
    const pages: [Page, Page] = [admin, colleague];
    for (const page of pages) {
      await page.getByText('Classement temporaire').waitFor();
      await page.getByText('2 joueurs').first().waitFor();
    }
    await admin.getByRole('button', { name: 'Lancer la partie' }).waitFor();

    // Leaving the lobby asks first; dismissing the question keeps the player in.
    await colleague.getByRole('button', { name: "Fermer l'écran de jeu" }).click();
    await colleague.getByText('Votre mise de participation vous sera remboursée.').waitFor();
    await colleague.keyboard.press('Escape');
    await colleague.getByRole('dialog').waitFor({ state: 'detached' });

    // A reaction sent by one rises on the other's screen, with its phrase and sender.
    await colleague.getByRole('button', { name: 'Réagir ❤️' }).click();
    await admin.getByTestId('reaction-burst').filter({ hasText: '❤️' }).waitFor();
    await admin.getByRole('button', { name: 'Réagir 🔥' }).click();
    const burst = colleague.getByTestId('reaction-burst').filter({ hasText: '🔥' });
    await burst.waitFor();
    expect(await burst.innerText()).toMatch(/Camille/);
    await snapBoth(pages, 'lobby');

    // A player who answered every question and opens the screen again waits for the
    // results (in both themes: a second tab of the administrator in the light one).
    const reopenAfterLastAnswer = async () => {
      const last = `${gamePath}/responses/${QUESTIONS - 1}_${watcher.uid}`;
      await expect.poll(async () => (await watcher.read(last)) !== null).toBe(true);
      const reopened: Page[] = [];
      for (const theme of ['dark', 'light']) {
        const page = await admin.context().newPage();
        await page.addInitScript((chosen) => localStorage.setItem('theme', chosen), theme);
        await page.goto(`${backend.url}/game/play?id=${gameId}`);
        await page.getByText('Calcul des resultats').waitFor();
        await page.getByText('Patience, les scores sont en cours de calcul...').waitFor();
        reopened.push(page);
      }
      // Kept open until the end: closing a tab mid-game counts as leaving the game.
      await shootBoth([reopened[0], reopened[1]], 'waiting');
      // Leaving mid-game asks first, then marks the player as gone for good.
      const leaving = reopened[1];
      await leaving.getByRole('button', { name: 'Quitter la partie' }).click();
      await leaving.getByText('Vous ne pourrez pas revenir jouer.').waitFor();
      await leaving.getByRole('button', { name: 'Quitter', exact: true }).click();
      await leaving.waitForURL(/\/dashboard\?tab=games/);
      const me = `${gamePath}/players/${watcher.uid}`;
      await expect.poll(async () => (await watcher.read(me))?.hasLeftGame).toBe(true);
    };

    await admin.getByRole('button', { name: 'Lancer la partie' }).click();
    for (const page of pages) await page.getByText('Preparez-vous !').waitFor();
    await snapBoth(pages, 'countdown');

    // The administrator answers every question with the first option, the colleague only
    // the first question with the second: their scores cannot tie (no sudden death).
    for (let q = 1; q <= QUESTIONS; q++) {
      const heading = `Question ${q}/${QUESTIONS}`;
      for (const page of pages) await page.getByText(heading, { exact: true }).waitFor();
      const options = (page: Page) => page.locator('main button[aria-pressed]');
      await options(admin).first().click();
      if (q === QUESTIONS) await reopenAfterLastAnswer();
      if (q === 1) {
        await options(colleague).nth(1).click();
        // The choice is final: a second click changes nothing.
        await options(colleague).nth(2).click({ force: true });
        await expect
          .poll(() => options(colleague).nth(1).getAttribute('aria-pressed'))
          .toBe('true');
        expect(await options(colleague).nth(2).getAttribute('aria-pressed')).toBe('false');
        await shootBoth(pages, 'question');
      }
      // The last reveal may already have given way to the results.
      for (const page of q < QUESTIONS ? pages : []) {
        await page
          .getByRole('status')
          .filter({ hasText: /pts|Temps ecoulé/ })
          .waitFor();
      }
      if (q === 1) await shootBoth(pages, 'reveal');
    }
    for (const page of pages)
      await page.getByText(`2 participants · ${QUESTIONS} questions`).waitFor({ timeout: 30_000 });
    // With two players at 20 ɱ the pot is 40: 14 ɱ to the first, 8 ɱ to the second.
    const banners = await Promise.all(
      pages.map(async (page) =>
        (await page.getByText(/Victoire !|2e place !/).innerText()).replace('🏆 ', ''),
      ),
    );
    expect([...banners].sort()).toEqual(['2e place !', 'Victoire !']);
    for (const [i, page] of pages.entries()) {
      await page.getByText(banners[i] === 'Victoire !' ? '+14 Zidaz' : '+8 Zidaz').waitFor();
      await page.getByRole('cell', { name: 'Vous', exact: true }).waitFor();
    }
    const game = await watcher.read(gamePath);
    const paid = Object.values(game?.podiumPayouts as Record<string, number>);
    expect(paid.sort((a, b) => a - b)).toEqual([8, 14]);
    await shootBoth(pages, 'results');

    await admin.getByRole('button', { name: 'Fermer', exact: true }).click();
    await admin.waitForURL(/\/dashboard\?tab=games/);
  }, 240_000);

  it('preloads the real excerpts of a blind test and plays one per question', async () => {
    const orgId = watcher.orgId;
    // A backend prepares its excerpts at start (synthesised the first time, about a
    // minute); until then a blind test's generation fails and is asked again.
    let gameId = '';
    let gamePath = '';
    for (let attempt = 0; attempt < 40 && !gameId; attempt++) {
      const created = (await callFunctionAs(backend.url, ADMIN, 'createBlindTestGame', {
        orgId,
        scheduledAt: new Date(Date.now() + 10 * 60 * 1000).toISOString(),
        config: { theme: 'pop', questionCount: 5 },
        autoStartEnabled: false,
        minPlayers: 2,
      })) as { gameId: string };
      const path = `orgs/${orgId}/addons/blindtest/games/${created.gameId}`;
      let game = await watcher.read(path);
      while (game?.status === 'generating') {
        await new Promise((r) => setTimeout(r, 250));
        game = await watcher.read(path);
      }
      if (game?.status === 'scheduled') [gameId, gamePath] = [created.gameId, path];
      else if (game?.errorCode === 'TRACKS_NOT_READY')
        await new Promise((r) => setTimeout(r, 3000));
      else throw new Error(`generation failed: ${JSON.stringify(game)}`);
    }
    expect(gamePath).not.toBe('');
    await callFunctionAs(backend.url, ADMIN, 'openBlindTestLobby', { orgId, gameId });
    await callFunctionAs(backend.url, COLLEAGUE, 'joinBlindTestGame', { orgId, gameId });

    const browser = await openBrowser({ width: 1280, height: 820 });
    browsers.push(browser);
    const page = browser.page;
    page.setDefaultTimeout(20_000);
    // Keeps every audio element the page makes, wherever it makes them.
    await page.addInitScript(() => {
      const made: HTMLAudioElement[] = [];
      (window as unknown as { madeAudio: HTMLAudioElement[] }).madeAudio = made;
      const RealAudio = window.Audio;
      window.Audio = function (src?: string) {
        const element = new RealAudio(src);
        made.push(element);
        return element;
      } as unknown as typeof Audio;
      const create = document.createElement.bind(document);
      document.createElement = ((tag: string, options?: ElementCreationOptions) => {
        const element = create(tag, options);
        if (tag.toLowerCase() === 'audio') made.push(element as HTMLAudioElement);
        return element;
      }) as typeof document.createElement;
    });
    await presetSignedInTab(page, await storedSession(backend.url, COLLEAGUE), 'dark', {
      firstLoadOnly: true,
    });
    await page.goto(`${backend.url}/game/play?id=${gameId}`);
    await page.getByText('Gains du podium').waitFor({ timeout: 30_000 });
    const excerpts = () =>
      page.evaluate(() =>
        (window as unknown as { madeAudio: HTMLAudioElement[] }).madeAudio
          .filter((a) => a.src !== '' && !a.src.startsWith('data:'))
          .map((a) => ({ ready: a.readyState, duration: a.duration, error: a.error?.code })),
      );
    await expect.poll(async () => (await excerpts()).filter((e) => e.ready >= 4).length).toBe(5);
    for (const e of await excerpts()) {
      expect(e.error).toBeUndefined();
      expect(e.duration).toBeGreaterThan(1);
    }
    await takeScreenshot(page, 'live-play-blindtest-lobby-dark');

    // The first click unlocks the sound; each question then plays its excerpt.
    await page.getByRole('button', { name: 'Réagir 🎉' }).click();
    await callFunctionAs(backend.url, ADMIN, 'joinBlindTestGame', { orgId, gameId });
    await callFunctionAs(backend.url, ADMIN, 'startBlindTestGame', { orgId, gameId });
    await page.getByText('Question 1/5', { exact: true }).waitFor();
    await page.getByText('Quel est ce titre ?').waitFor();
    await page.getByLabel('Extrait en cours').waitFor();
    const playing = await page.evaluate(() =>
      (window as unknown as { madeAudio: HTMLAudioElement[] }).madeAudio.some(
        (a) => !a.paused && a.currentTime > 0,
      ),
    );
    expect(playing).toBe(true);
    await takeScreenshot(page, 'live-play-blindtest-question-dark');
    await page.locator('main button[aria-pressed]').first().click();
    // The reveal names the track and stops its excerpt.
    await page.getByRole('status').filter({ hasText: /pts/ }).waitFor();
    await expect.poll(() => page.getByLabel('Extrait en cours').count()).toBe(0);
    await takeScreenshot(page, 'live-play-blindtest-reveal-dark');

    // Closing the page mid-game counts as leaving it.
    const colleague = await connectAs(backend.url, COLLEAGUE);
    await page.close();
    const seat = `${gamePath}/players/${colleague.uid}`;
    await expect.poll(async () => (await watcher.read(seat))?.hasLeftGame).toBe(true);
    colleague.close();
  }, 180_000);

  it('runs a sudden death between tied players while the others watch', async () => {
    const { orgId, gameId } = await quizInLobby();
    for (const email of [ADMIN, COLLEAGUE]) {
      await callFunctionAs(backend.url, email, 'joinBlindTestGame', { orgId, gameId });
    }
    const play = `/game/play?id=${gameId}`;
    const tied: [Page, Page] = [
      await openAs(ADMIN, 'dark', play),
      await openAs(COLLEAGUE, 'light', play),
    ];
    for (const page of tied) await page.getByText('Classement temporaire').waitFor();
    await callFunctionAs(backend.url, ADMIN, 'startBlindTestGame', { orgId, gameId });

    // Nobody answers: both end on 0 points and no éclair, tied at the top.
    for (const page of tied) {
      await page.getByText('MORT SUBITE !').waitFor({ timeout: 120_000 });
      await page.getByText('Debut dans').waitFor();
      await page.getByText('VS', { exact: true }).waitFor();
    }
    await snapBoth(tied, 'tiebreaker-intro');

    const onlooker = await openAs(ONLOOKER, 'dark', play);
    for (const page of tied) await page.getByText('⚔️ MORT SUBITE - Round 1').waitFor();
    await onlooker.getByText('Mort Subite en cours').waitFor();
    // The tied players in the server's order.
    const duel = onlooker.getByText(
      /^(Camille Lefèvre vs Hugo Petit|Hugo Petit vs Camille Lefèvre)$/,
    );
    await duel.waitFor();
    await onlooker.getByText('En direct').waitFor();
    expect(await onlooker.locator('main button[aria-pressed]').count()).toBe(0);
    await takeScreenshot(onlooker, 'live-play-tiebreaker-onlooker-dark');
    await shootBoth(tied, 'tiebreaker-question');

    // The administrator answers each round until the results are in.
    const admin = tied[0];
    const results = (page: Page) => page.getByText(`2 participants · ${QUESTIONS} questions`);
    for (let i = 0; i < 240 && (await results(admin).count()) === 0; i++) {
      const open = admin.locator('main button[aria-pressed="false"]:not([disabled])');
      if ((await open.count()) === 4)
        await open
          .first()
          .click({ timeout: 1000 })
          .catch(() => {});
      await admin.waitForTimeout(500);
    }
    for (const page of tied) await results(page).waitFor();
    const banners = await Promise.all(
      tied.map(async (page) => page.getByText(/Victoire !|2e place !/).innerText()),
    );
    expect(banners.map((b) => b.replace('🏆 ', '')).sort()).toEqual(['2e place !', 'Victoire !']);
    await results(onlooker).waitFor();
    for (const b of browsers.splice(0)) await b.close();
  }, 300_000);
});
