// The well-being screens in Chromium against a stand-in backend: the check-in
// flows, the dashboard's Mood tab with a flash mood, the history and the
// pulse, each captured at 1280 × 820 in the dark and the light theme.
import path from 'node:path';

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { getWeekInfo } from '../client/lib/checkin/week';
import { REPO_ROOT } from './support/backend';
import { type Browser, openBrowser, presetSignedInTab, screenshotAfter } from './support/browser';
import { FakeBackend, time } from './wellbeing-fake-server';

const WEB_ROOT = path.resolve(process.env.TESSIV_WEB_ROOT ?? path.join(REPO_ROOT, 'out'));
const THEMES = ['dark', 'light'] as const;
type Theme = (typeof THEMES)[number];
const ORG = 'o1';
const DAY = 86_400_000;
const SERVICE_OF: Record<Theme, string> = { dark: 's-east', light: 's-north' };
const PARENT_OF: Record<Theme, string> = { dark: 's-sales', light: 's-care' };

const accounts: Record<string, { orgId: string; email: string }> = {};
for (const theme of THEMES) {
  for (const who of ['work', 'absent', 'regular']) {
    accounts[`${who}-${theme}`] = { orgId: ORG, email: `${who}-${theme}@maison-lumiere.fr` };
  }
}

function seed(backend: FakeBackend) {
  const now = Date.now();
  backend.put(`orgs/${ORG}`, {
    name: 'Maison Lumière',
    isActive: true,
    // Every day is a mood day, so the flows run whatever day the tests run.
    settings: { moodDays: [1, 2, 3, 4, 5, 6, 7] },
  });
  backend.put(`orgs/${ORG}/services/s-sales`, { name: 'Ventes', parentId: null, isActive: true });
  backend.put(`orgs/${ORG}/services/s-east`, {
    name: 'Ventes Est',
    parentId: 's-sales',
    isActive: true,
  });
  backend.put(`orgs/${ORG}/services/s-care`, { name: 'Relation client', parentId: null });
  backend.put(`orgs/${ORG}/services/s-north`, { name: 'Relation client Nord', parentId: 's-care' });
  const names: Record<string, [string, string]> = {
    work: ['Camille', 'Martin'],
    absent: ['Hugo', 'Bernard'],
    regular: ['Léa', 'Dubois'],
  };
  for (const uid of Object.keys(accounts)) {
    const [firstName, lastName] = names[uid.split('-')[0]];
    // Each theme's people sit under their own parent service, so each sees only its flash mood.
    const service = SERVICE_OF[uid.split('-')[1] as Theme];
    backend.put(`orgs/${ORG}/users/${uid}`, {
      orgId: ORG,
      email: accounts[uid].email,
      displayName: `${firstName} ${lastName}`,
      firstName,
      lastName,
      role: 'employee',
      isActive: true,
      primaryServiceId: service,
      serviceIds: [service],
      vodeRevus: 340,
      featuresSeen: {},
    });
  }
  const scores = [3.2, 3.6, 3.4, 3.8, null, 4, 3.6, 3.8, 'sick', 4.2, 3.8, 4, 4.4];
  for (const theme of THEMES) {
    const uid = `regular-${theme}`;
    scores.forEach((score, i) => {
      const week = getWeekInfo(new Date(now - (scores.length - 1 - i) * 7 * DAY));
      const absence = score === null ? 'on_leave' : score === 'sick' ? 'sick' : null;
      const value = typeof score === 'number' ? score : 0;
      const answers = [
        Math.round(value),
        Math.min(5, Math.round(value + 0.5)),
        Math.max(1, Math.round(value - 0.6)),
        Math.round(value),
        Math.min(5, Math.round(value + 0.3)),
      ];
      backend.put(`orgs/${ORG}/checkins/${uid}_${week.weekKey}`, {
        id: `${uid}_${week.weekKey}`,
        orgId: ORG,
        userId: uid,
        weekKey: week.weekKey,
        year: week.year,
        week: week.week,
        weekStart: time(week.weekStart),
        submittedAt: time(new Date(week.weekStart.getTime() + 2 * DAY + 9 * 3_600_000)),
        status: absence ?? 'working',
        version: 1,
        ...(absence
          ? {}
          : {
              score: value,
              answers: {
                charge: answers[0],
                collaboration: answers[1],
                management: answers[2],
                engagement: answers[3],
                clarteAutonomie: answers[4],
              },
            }),
      });
    });
    backend.put(`orgs/${ORG}/users/${uid}/engagement/current`, {
      moodScore: 78.4,
      previousScore: 74,
      level: 'driver',
      regularityGate: 'driver_gate',
      recentActions: [0, 1, 2, 4, 5, 9, 15].map((d) => ({ at: time(new Date(now - d * DAY)) })),
    });
    backend.put(`orgs/${ORG}/flashmoods/fm-${theme}`, {
      orgId: ORG,
      createdBy: 'manager',
      createdByName: 'Sophie Laurent',
      question: "Le séminaire d'équipe vous a-t-il été utile ?",
      questionType: 'yes_no',
      audienceType: 'services',
      audienceServiceIds: [PARENT_OF[theme]],
      targetCount: 12,
      responseCount: 0,
      status: 'active',
      expiresAt: time(new Date(now + DAY)),
      createdAt: time(new Date(now - 3_600_000)),
    });
  }
}

describe('well-being screens', { timeout: 120_000 }, () => {
  let backend: FakeBackend;
  let browser: Browser;

  beforeAll(async () => {
    backend = new FakeBackend(WEB_ROOT, accounts);
    seed(backend);
    await backend.start();
    browser = await openBrowser({ width: 1280, height: 820 });
  });

  afterAll(async () => {
    await browser?.close();
    await backend?.stop();
  });

  async function visit(uid: string, route: string, theme: Theme): Promise<Page> {
    const page = await browser.context.newPage();
    // Generous: the machine's cores are shared with builds.
    page.setDefaultTimeout(20_000);
    const errors: Error[] = [];
    page.on('pageerror', (e) => errors.push(e));
    (page as Page & { errors?: Error[] }).errors = errors;
    await presetSignedInTab(page, backend.session(uid), theme);
    await page.goto(backend.url + route);
    return page;
  }

  // Entrance animations and filling rings settle before the picture.
  const shoot = (page: Page, name: string, theme: Theme, settleMs = 300) =>
    screenshotAfter(page, `wellbeing-${name}-${theme}`, settleMs);

  async function done(page: Page) {
    expect((page as Page & { errors?: Error[] }).errors).toEqual([]);
    await page.close();
  }

  describe.each(THEMES)('in the %s theme', (theme) => {
    it('takes a working check-in through its six steps, then shows it done', async () => {
      const uid = `work-${theme}`;
      const page = await visit(uid, '/dashboard', theme);
      await page.getByText('Check-in de la semaine').waitFor();
      await shoot(page, 'dashboard-checkin-call', theme);
      await page.getByRole('button', { name: 'Répondre' }).click();

      await page.getByRole('heading', { name: 'Comment se passe ta semaine ?' }).waitFor();
      expect(page.url()).toMatch(/\/checkin$/);
      await shoot(page, 'checkin-situation', theme);
      await page.getByRole('button', { name: /En poste/ }).click();

      const steps: Array<[string, string]> = [
        ['Comment te sens-tu face à ta charge ?', "À l'aise"],
        ['Comment vis-tu le travail en équipe ?', 'Correctement'],
        ['Te sens-tu accompagné(e) ?', 'Oui'],
        ['As-tu envie de donner le meilleur ?', 'Oui'],
        ['Sais-tu où tu vas ?', 'À peu près'],
      ];
      for (const [index, [question, answer]] of steps.entries()) {
        await page.getByRole('heading', { name: question }).waitFor();
        await expect.poll(() => page.getByText(`${index + 2}/6`).count()).toBe(1);
        if (index === 1) await shoot(page, 'checkin-question', theme);
        await page.getByRole('button', { name: answer, exact: true }).click();
      }

      await page.getByText('+80 ɱ').waitFor();
      expect(await page.getByText('3.6', { exact: true }).count()).toBe(1);
      expect(await page.getByRole('heading', { name: 'Bien !' }).count()).toBe(1);
      await shoot(page, 'checkin-working-result', theme, 1000);

      const { weekKey } = getWeekInfo();
      const stored = backend.get(`orgs/${ORG}/checkins/${uid}_${weekKey}`);
      expect(stored).toMatchObject({
        userId: uid,
        status: 'working',
        score: 3.6,
        serviceId: SERVICE_OF[theme],
        answers: { charge: 4, collaboration: 3, management: 4, engagement: 4, clarteAutonomie: 3 },
      });
      expect(stored).not.toHaveProperty('teamId');

      await page.reload();
      await page.getByText('Déjà fait cette semaine').waitFor();
      expect(await page.getByText(/Score : 3\.6\/5/).count()).toBe(1);
      await shoot(page, 'checkin-already-done', theme);
      await done(page);
    });

    it('records an absence in one step', async () => {
      const uid = `absent-${theme}`;
      const page = await visit(uid, '/checkin', theme);
      await page.getByRole('button', { name: /En congé/ }).click();
      await page.getByText('+20 ɱ').waitFor();
      expect(await page.getByRole('heading', { name: 'Profitez bien !' }).count()).toBe(1);
      await shoot(page, 'checkin-absence-result', theme);
      const stored = backend.get(`orgs/${ORG}/checkins/${uid}_${getWeekInfo().weekKey}`);
      expect(stored?.status).toBe('on_leave');
      expect(stored).not.toHaveProperty('answers');
      expect(stored).not.toHaveProperty('score');
      await page.getByText('Fermer', { exact: true }).click();
      await page.getByText('Tableau de bord').first().waitFor();
      await done(page);
    });

    it('answers the pending flash mood, then shows the mood overview, history and pulse', async () => {
      const uid = `regular-${theme}`;
      const page = await visit(uid, '/dashboard', theme);
      await page.getByText("Le séminaire d'équipe vous a-t-il été utile ?").waitFor();
      await shoot(page, 'dashboard-flashmood', theme);
      await page.getByRole('button', { name: 'Oui', exact: true }).click();
      await page.getByText('Merci !').waitFor();
      expect(backend.get(`orgs/${ORG}/flashmoods/fm-${theme}/responses/${uid}`)).toMatchObject({
        uid,
        answer: 'yes',
        serviceId: SERVICE_OF[theme],
      });
      await page.getByRole('img', { name: 'Courbe de mood' }).waitFor();
      expect(await page.getByText("Le séminaire d'équipe vous a-t-il été utile ?").count()).toBe(0);
      expect(await page.getByText('↗ +0.4 vs sem. dernière').count()).toBe(1);
      await shoot(page, 'dashboard-mood-overview', theme);

      await page.goto(backend.url + '/history');
      await page.getByText('Vos 13 derniers check-ins').waitFor();
      expect(await page.getByText('Arret maladie').count()).toBe(1);
      await shoot(page, 'history', theme);

      await page.goto(backend.url + '/pulse');
      await page.getByText('Plafond régularité actif').waitFor();
      expect(await page.getByText('5/5 jours').count()).toBe(1);
      expect(await page.title()).toBe('Mon Pulse');
      await shoot(page, 'pulse', theme, 1000);
      await done(page);
    });
  });
});
