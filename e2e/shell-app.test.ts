// The application shell in Chromium against the stand-in backend, which here
// also plays the server's part for gifts and check-ins (it carries out a
// pending gift, credits a check-in and announces the reward). Two people in
// two browsers: a gift sent from "Offrir" reaches the other without a reload.
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { REPO_ROOT } from './support/backend';
import { type Browser, openBrowser, presetSignedInTab, screenshotAfter } from './support/browser';
import { FakeBackend, time } from './wellbeing-fake-server';

const WEB_ROOT = path.resolve(process.env.TESSIV_WEB_ROOT ?? path.join(REPO_ROOT, 'out'));
const ORG = 'o1';
const HOUR = 3_600_000;
const MONTH = (() => {
  const d = new Date();
  return `${d.getFullYear()}-${String(d.getMonth() + 1).padStart(2, '0')}`;
})();

const accounts = {
  claire: { orgId: ORG, email: 'claire.petit@atelier-horizon.fr' },
  marc: { orgId: ORG, email: 'marc.roux@atelier-horizon.fr' },
  ines: { orgId: ORG, email: 'ines.faure@atelier-horizon.fr' },
};
type Uid = keyof typeof accounts;
type Fields = Parameters<FakeBackend['put']>[1];

/** The stand-in backend with the server's reactions these screens rely on. */
class ShellBackend extends FakeBackend {
  private sequenceId = 1;

  override put(docPath: string, fields: Fields): void {
    super.put(docPath, fields);
    if (/^orgs\/o1\/gifts\/[^/]+$/.test(docPath) && fields.status === 'pending') {
      this.carryOutGift(docPath, fields);
    }
    if (/^orgs\/o1\/checkins\/[^/]+$/.test(docPath) && !this.credited.has(docPath)) {
      this.credited.add(docPath);
      this.credit(String(fields.uid ?? docPath.split('/')[3].split('_')[0]));
    }
  }

  private readonly credited = new Set<string>();

  private user(uid: string) {
    return this.get(`orgs/${ORG}/users/${uid}`)!;
  }

  private move(uid: string, amount: number, type: string, source: string, description: string) {
    const user = this.user(uid);
    this.put(`orgs/${ORG}/users/${uid}`, {
      ...user,
      vodeRevus: Number(user.vodeRevus ?? 0) + amount,
    });
    this.put(`orgs/${ORG}/users/${uid}/ledger/m${this.sequenceId++}`, {
      type,
      source,
      amount: Math.abs(amount),
      description,
      createdAt: time(new Date()),
    });
  }

  private carryOutGift(giftPath: string, gift: Fields) {
    const sender = String(gift.senderUid);
    const receiver = String(gift.receiverUid);
    const amount = Number(gift.amount);
    this.move(sender, -amount, 'transfer_out', 'gift', 'Gift');
    this.move(receiver, amount, 'transfer_in', 'gift', 'Gift');
    const senderName = String(this.user(sender).displayName);
    super.put(giftPath, {
      ...gift,
      status: 'completed',
      senderName,
      receiverName: String(this.user(receiver).displayName),
      createdAt: time(new Date()),
    });
    this.put(`orgs/${ORG}/users/${receiver}/notifications/n${this.sequenceId++}`, {
      type: 'gift_received',
      title: 'Vous avez reçu un gift !',
      body: `${senderName} vous a offert ${amount} ɱ : « ${String(gift.message)} »`,
      data: {},
      isRead: false,
      createdAt: time(new Date()),
    });
  }

  private credit(uid: string) {
    this.move(uid, 20, 'earn', 'checkin', 'Check-in hebdomadaire');
    this.put(`orgs/${ORG}/wallets/${uid}`, {
      balance: Number(this.user(uid).vodeRevus),
      pendingCelebration: { amount: 20, sources: ['checkin'], details: null },
    });
  }
}

function seed(backend: ShellBackend) {
  const now = Date.now();
  const ago = (ms: number) => time(new Date(now - ms));
  backend.put(`orgs/${ORG}`, {
    name: 'Atelier Horizon',
    isActive: true,
    settings: { moodDays: [1, 2, 3, 4, 5, 6, 7] },
    moodAwardPrizes: {
      [MONTH]: {
        title: 'Un dîner pour deux',
        subtitle: 'Au restaurant du port',
        audience: 'solo',
      },
    },
  });
  backend.put(`orgs/${ORG}/services/s1`, { name: 'Studio', parentId: null, isActive: true });
  backend.put(`orgs/${ORG}/services/s2`, { name: 'Atelier', parentId: null, isActive: true });
  const person = (displayName: string, uid: Uid, role: string, vodeRevus: number) => {
    const [firstName, lastName] = displayName.split(' ');
    backend.put(`orgs/${ORG}/users/${uid}`, {
      orgId: ORG,
      email: accounts[uid].email,
      displayName,
      firstName,
      lastName,
      role,
      isActive: true,
      primaryServiceId: 's1',
      serviceIds: ['s1'],
      vodeRevus,
      featuresSeen: {},
    });
  };
  person('Claire Petit', 'claire', 'employee', 1240);
  person('Marc Roux', 'marc', 'admin', 860);
  person('Inès Faure', 'ines', 'employee', 300);

  for (const uid of Object.keys(accounts)) {
    backend.put(`orgs/${ORG}/wallets/${uid}`, { balance: 0, pendingCelebration: null });
    backend.put(`orgs/${ORG}/users/${uid}/engagement/current`, {
      moodScore: 68.4,
      previousScore: 65,
      level: 'consistent',
    });
  }

  const ledger: Array<[string, string, number, string, number]> = [
    ['earn', 'checkin', 80, 'Check-in hebdomadaire', 2 * HOUR],
    ['spend', 'blindtest_entry', 20, 'BlindTest du jeudi', 26 * HOUR],
    ['earn', 'blindtest_win', 62, 'Victoire au BlindTest', 25 * HOUR],
    ['earn', 'event_reward', 30, 'Afterwork de l’équipe', 4 * 24 * HOUR],
    ['spend', 'admin_adjustment', 15, '', 9 * 24 * HOUR],
    ['transfer_in', 'gift', 25, 'Gift', 3 * HOUR],
  ];
  ledger.forEach(([type, source, amount, description, age], i) =>
    backend.put(`orgs/${ORG}/users/claire/ledger/l${i}`, {
      type,
      source,
      amount,
      description,
      createdAt: ago(age),
    }),
  );
  backend.put(`orgs/${ORG}/gifts/g1`, {
    orgId: ORG,
    senderUid: 'ines',
    receiverUid: 'claire',
    amount: 25,
    message: 'Merci pour ton aide sur la maquette !',
    isPublic: false,
    status: 'completed',
    senderName: 'Inès Faure',
    receiverName: 'Claire Petit',
    createdAt: ago(3 * HOUR),
  });

  const notes: Array<[string, string, string, number, boolean, Fields]> = [
    [
      'gift_received',
      'Vous avez reçu un gift !',
      'Inès Faure vous a offert 25 ɱ',
      3 * HOUR,
      false,
      {},
    ],
    [
      'checkin_reminder',
      'C’est le jour du mood !',
      'Prenez une minute pour votre check-in de la semaine.',
      20 * 60_000,
      false,
      {},
    ],
    [
      'mention_wall',
      'Marc vous a mentionné',
      '« Bravo @Claire pour la démo »',
      40 * 60_000,
      false,
      { parentId: 'p1' },
    ],
    [
      'flashmood_created',
      'Nouveau FlashMood',
      'Le séminaire vous a-t-il été utile ?',
      28 * HOUR,
      true,
      {},
    ],
    [
      'event_created',
      'Nouvel événement',
      'Afterwork jeudi 19h au Comptoir',
      3 * 24 * HOUR,
      true,
      { eventId: 'e1' },
    ],
    [
      'challenge_result',
      'Défi terminé',
      'Vous avez gagné votre duel contre Marc !',
      9 * 24 * HOUR,
      true,
      {},
    ],
  ];
  notes.forEach(([type, title, body, age, isRead, data], i) =>
    backend.put(`orgs/${ORG}/users/claire/notifications/c${i}`, {
      type,
      title,
      body,
      data,
      isRead,
      createdAt: ago(age),
    }),
  );

  const players = [
    ['claire', 'Claire Petit', 42.5],
    ['marc', 'Marc Roux', 37.25],
    ['ines', 'Inès Faure', 21],
    ['x1', 'Paul Girard', 12.8],
  ] as const;
  backend.put(`orgs/${ORG}/leaderboards/monthly_${MONTH}`, {
    individual: players.map(([uid, displayName, activityScore], i) => ({
      uid,
      displayName,
      photoURL: null,
      activityScore,
      rank: i + 1,
      serviceName: 'Studio',
      primaryServiceId: 's1',
    })),
    // Two teams tie for second place; the first has points in the thousands.
    teams: [
      { serviceId: 's1', serviceName: 'Studio', teamScore: 1114.5 },
      { serviceId: 's2', serviceName: 'Atelier', totalScore: 76 },
      { serviceId: 's3', serviceName: 'Bureau', teamScore: 76 },
    ],
  });
  backend.put(`orgs/${ORG}/leaderboards/blindtest_${MONTH}`, {
    individual: [
      { uid: 'marc', displayName: 'Marc Roux', wins: 3, gamesPlayed: 5 },
      { uid: 'claire', displayName: 'Claire Petit', wins: 1, gamesPlayed: 4 },
    ],
    teams: [],
  });
}

describe('application shell in Chromium', () => {
  let backend: ShellBackend;
  let browser: Browser;

  beforeAll(async () => {
    backend = new ShellBackend(WEB_ROOT, accounts);
    await backend.start();
    seed(backend);
    browser = await openBrowser();
  });

  afterAll(async () => {
    await browser?.close();
    await backend?.stop();
  });

  async function visit(uid: Uid, route: string, theme = 'dark', on = browser): Promise<Page> {
    const page = await on.context.newPage();
    page.setDefaultTimeout(10_000);
    await presetSignedInTab(page, backend.session(uid), theme);
    await page.goto(backend.url + route);
    return page;
  }

  const shoot = (page: Page, name: string) => screenshotAfter(page, name, 500);

  it('carries a gift from "Offrir" to a colleague signed in elsewhere, live', async () => {
    const other = await openBrowser();
    try {
      const receiver = await visit('marc', '/dashboard', 'dark', other);
      await receiver.getByTestId('wallet-balance').getByText('860 ɱ').waitFor();
      expect(await receiver.getByTestId('bell-badge').count()).toBe(0);

      const sender = await visit('claire', '/dashboard');
      await sender.getByRole('button', { name: 'Offrir' }).click();
      await sender.getByPlaceholder('Rechercher un collegue...').fill('marc');
      await sender.getByRole('button', { name: /Marc Roux/ }).click();
      await sender.getByText('Gift pour Marc Roux').waitFor();
      const send = sender.getByRole('button', { name: 'Envoyer 1 ɱ' });
      expect(await send.isDisabled()).toBe(true);
      for (let i = 0; i < 4; i++) await sender.getByRole('button', { name: 'Plus' }).click();
      await sender
        .getByPlaceholder('Un petit mot pour accompagner votre gift...')
        .fill('  Merci pour le coup de main !  ');
      await shoot(sender, 'shell-send-gift-dark');
      await sender.getByRole('button', { name: 'Envoyer 5 ɱ' }).click();
      await sender.getByText('Gift pour Marc Roux').waitFor({ state: 'detached' });

      await receiver.getByTestId('wallet-balance').getByText('865 ɱ').waitFor();
      await receiver.getByTestId('bell-badge').getByText('1').waitFor();
      await receiver.getByRole('button', { name: /Notifications/ }).click();
      await receiver
        .getByText('Claire Petit vous a offert 5 ɱ : « Merci pour le coup de main ! »')
        .waitFor();
      await sender.getByTestId('wallet-balance').getByText('1 235 ɱ').waitFor();
      const gift = [...backend.docs.entries()].find(
        ([p, d]) => p.startsWith(`orgs/${ORG}/gifts/`) && d.fields.receiverUid === 'marc',
      );
      expect(gift?.[1].fields).toMatchObject({
        message: 'Merci pour le coup de main !',
        isPublic: true,
      });
      await sender.close();
    } finally {
      await other.close();
    }
  });

  it('celebrates the check-in reward once: not again after a reload', async () => {
    const page = await visit('ines', '/checkin');
    await page.getByRole('button', { name: /En congé/ }).waitFor();
    // Rewards arriving in the shell's first two seconds wait for the next start.
    await page.waitForTimeout(2100);
    await page.getByRole('button', { name: /En congé/ }).click();
    await page.getByText('Cliquez pour fermer').waitFor();
    expect(await page.getByText('Check-in hebdomadaire').count()).toBeGreaterThan(0);
    await expect.poll(() => backend.get(`orgs/${ORG}/wallets/ines`)?.pendingCelebration).toBeNull();
    await page.getByText('Cliquez pour fermer').click();
    await page.getByText('Cliquez pour fermer').waitFor({ state: 'detached' });

    await page.reload();
    await page.getByTestId('wallet-balance').getByText('320 ɱ').waitFor();
    await page.waitForTimeout(2500);
    expect(await page.getByText('Cliquez pour fermer').count()).toBe(0);
    await page.close();
  });

  it('switches a manager to "/manager/live" in the manager layout', async () => {
    const page = await visit('marc', '/dashboard');
    await page.getByRole('complementary', { name: 'Mur' }).waitFor();
    await page.getByRole('button', { name: 'Manager' }).click();
    await page.waitForURL('**/manager/live');
    await page.getByRole('complementary', { name: 'Espace manager' }).waitFor();
    expect(await page.getByRole('complementary', { name: 'Mur' }).count()).toBe(0);
    const nav = page.getByRole('navigation', { name: 'Navigation principale' });
    for (const label of ['Live', 'Tendances', 'Insights', 'Actions', 'Rapports']) {
      expect(await nav.getByRole('link', { name: label }).count()).toBe(1);
    }
    expect(await nav.getByRole('link', { name: 'Mood' }).count()).toBe(0);
    await shoot(page, 'shell-manager-dark');
    await page.close();
  });

  for (const theme of ['dark', 'light'] as const) {
    it(`draws the shell, wallet, notifications and account (${theme})`, async () => {
      const page = await visit('claire', '/dashboard', theme);
      await page.getByRole('button', { name: 'Afficher le panneau' }).click();
      await page.getByText('Un dîner pour deux').waitFor();
      await page.getByText('42,5 pts').waitFor();
      const monthly = page.getByRole('region', { name: 'Rive Vedad' });
      await monthly.getByText('1\u202f114,5 pts').waitFor();
      expect(await monthly.getByText('#2', { exact: true }).count()).toBe(3); // Marc, two teams.
      await shoot(page, `shell-home-${theme}`);

      await page.getByRole('button', { name: /Notifications/ }).click();
      await page.getByText('C’est le jour du mood !').waitFor();
      expect(await page.getByText('Marc vous a mentionné').count()).toBe(0);
      await shoot(page, `shell-bell-${theme}`);
      await page.keyboard.press('Escape');

      await page.getByRole('link', { name: 'Mon portefeuille' }).click();
      // The wall beside the page shows the same gift: look in the page only.
      await page.getByRole('main').getByText('Merci pour ton aide sur la maquette !').waitFor();
      expect(await page.getByRole('main').getByText('Gift', { exact: true }).count()).toBe(0);
      await shoot(page, `shell-wallet-${theme}`);

      await page.goto(backend.url + '/notifications');
      await page.getByRole('main').getByText('Marc vous a mentionné').waitFor();
      await shoot(page, `shell-notifications-${theme}`);

      await page.getByRole('link', { name: 'Mon compte' }).click();
      await page.getByRole('heading', { name: 'Mon compte' }).waitFor();
      await shoot(page, `shell-account-${theme}`);
      await page.close();
    });
  }
});
