// The weekly check-in and a flash mood against the real backend and its demo
// organisation, from sign-in to the Zidaz credit in the ledger.
//
// Skipped unless TESSIV_DEMO_PASSWORD names the demo accounts' password. With
// TESSIV_ADMIN_BINARY, the test seeds a fresh data folder with
// `tessiv-admin --data-dir DIR seed-demo` and starts the backend on it;
// TESSIV_DEMO_ARGS passes further backend options. The accounts default to
// members of the seeded demo organisation.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { WebSocket } from 'ws';
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { getWeekInfo } from '../client/lib/checkin/week';
import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, screenshotPath } from './support/browser';

const PASSWORD = process.env.TESSIV_DEMO_PASSWORD ?? '';
const WORKER = process.env.TESSIV_DEMO_WORKER_EMAIL ?? 'hugo.petit@lumiere-demo.fr';
const ABSENT = process.env.TESSIV_DEMO_ABSENT_EMAIL ?? 'chloe.durand@lumiere-demo.fr';
const MANAGER = process.env.TESSIV_DEMO_MANAGER_EMAIL ?? 'julien.moreau@lumiere-demo.fr';
const ADMIN = process.env.TESSIV_ADMIN_BINARY ?? '';
const ENABLED = Boolean(PASSWORD);

interface Session {
  uid: string;
  orgId: string;
  call: (op: string, body: Record<string, unknown>) => Promise<Record<string, unknown>>;
  close: () => void;
}

// Speaks the data protocol as the given account, to set up and check what the screens cannot show.
async function connectAs(url: string, email: string): Promise<Session> {
  const response = await fetch(`${url}/v1/auth/signin`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: PASSWORD }),
  });
  const { uid, idToken } = (await response.json()) as { uid: string; idToken: string };
  const socket = new WebSocket(url.replace('http', 'ws') + '/v1/live');
  await new Promise((resolve, reject) => socket.once('open', resolve).once('error', reject));
  const pending = new Map<number, (frame: Record<string, unknown>) => void>();
  socket.on('message', (raw) => {
    const frame = JSON.parse(String(raw)) as Record<string, unknown>;
    if (typeof frame.id === 'number') pending.get(frame.id)?.(frame);
  });
  let next = 1;
  const call = (op: string, body: Record<string, unknown>) =>
    new Promise<Record<string, unknown>>((resolve, reject) => {
      const id = next++;
      pending.set(id, (frame) =>
        frame.error
          ? reject(new Error(JSON.stringify(frame.error)))
          : resolve(frame.result as Record<string, unknown>),
      );
      socket.send(JSON.stringify({ ...body, id, op }));
    });
  const { claims } = (await call('auth', { token: idToken })) as { claims: { orgId: string } };
  return { uid, orgId: claims.orgId, call, close: () => socket.close() };
}

describe.skipIf(!ENABLED)('well-being with the demo organisation', () => {
  let backend: RunningBackend;
  let browser: Browser;

  let seeded = '';

  beforeAll(async () => {
    const extraArgs = (process.env.TESSIV_DEMO_ARGS ?? '').split(' ').filter(Boolean);
    if (ADMIN) {
      seeded = mkdtempSync(path.join(tmpdir(), 'tessiv-demo-'));
      try {
        execFileSync(ADMIN, ['--data-dir', seeded, 'seed-demo'], {
          env: { ...process.env, TESSIV_DEMO_PASSWORD: PASSWORD },
          stdio: 'pipe',
        });
      } catch (error) {
        // These flows need the accounts, not the weeks of history the seed adds last.
        console.warn('[wellbeing-demo] seed-demo reported:', String((error as Error).message));
      }
      // The last --data-dir given wins over the throw-away one.
      extraArgs.push('--data-dir', seeded);
    }
    backend = await startBackend({ extraArgs });
    browser = await openBrowser({ width: 1280, height: 820 });
  });

  afterAll(async () => {
    await browser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    if (seeded) rmSync(seeded, { recursive: true, force: true });
  });

  async function signIn(email: string, theme: 'dark' | 'light'): Promise<Page> {
    const page = await browser.context.newPage();
    await page.addInitScript((chosen) => {
      // Once per tab: later navigations keep the session this tab signs in with.
      if (!sessionStorage.getItem('wellbeing-demo')) {
        localStorage.clear();
        sessionStorage.setItem('wellbeing-demo', '1');
      }
      localStorage.setItem('theme', chosen);
      localStorage.setItem('open-desktop-banner-dismissed', '1');
    }, theme);
    await page.goto(backend.url + '/login');
    await page.getByLabel('Email').fill(email);
    await page.getByLabel('Mot de passe', { exact: true }).fill(PASSWORD);
    await page.getByRole('button', { name: 'Se connecter' }).click();
    await page.waitForURL(/\/dashboard/);
    return page;
  }

  async function ledgerSources(session: Session) {
    const { docs } = (await session.call('query', {
      query: {
        collection: `orgs/${session.orgId}/users/${session.uid}/ledger`,
        orderBy: { field: ['createdAt'], direction: 'desc' },
        limit: 5,
      },
    })) as { docs: Array<{ fields: { source: string; amount: number } }> };
    return docs.map((d) => [d.fields.source, Math.abs(d.fields.amount)]);
  }

  it('credits a working check-in made through the six steps, once', async () => {
    const page = await signIn(WORKER, 'dark');
    // Straight to the check-in: the dashboard offers it on mood days only.
    await page.goto(backend.url + '/checkin');
    await page.getByRole('button', { name: /En poste/ }).click();
    for (const answer of ["À l'aise", 'Correctement', 'Oui', 'Oui', 'À peu près']) {
      await page.waitForTimeout(350);
      await page.getByRole('button', { name: answer, exact: true }).click();
    }
    await page.getByRole('main').getByText('+80 ɱ').waitFor();
    expect(await page.getByText('3.6', { exact: true }).count()).toBe(1);
    await page.screenshot({ path: screenshotPath('wellbeing-demo-working-result-dark') });

    await page.goto(backend.url + '/checkin');
    await page.getByText('Déjà fait cette semaine').waitFor();
    await page.screenshot({ path: screenshotPath('wellbeing-demo-already-done-dark') });

    // The backend's credit trigger writes the ledger entry.
    const session = await connectAs(backend.url, WORKER);
    await expect
      .poll(() => ledgerSources(session), { timeout: 10_000 })
      .toContainEqual(['checkin', 80]);
    session.close();
    await page.close();
  });

  it('credits an absence with 20 ɱ', async () => {
    const page = await signIn(ABSENT, 'light');
    await page.goto(backend.url + '/checkin');
    await page.getByRole('button', { name: /En arrêt/ }).click();
    await page.getByRole('main').getByText('+20 ɱ').waitFor();
    await page.screenshot({ path: screenshotPath('wellbeing-demo-absence-result-light') });
    const session = await connectAs(backend.url, ABSENT);
    await expect
      .poll(() => ledgerSources(session), { timeout: 10_000 })
      .toContainEqual(['checkin', 20]);
    session.close();
    await page.close();
  });

  it('removes a flash mood from the Mood tab once answered', async () => {
    const manager = await connectAs(backend.url, MANAGER);
    const question = `Semaine ${getWeekInfo().week} : tout roule ?`;
    await manager.call('commit', {
      writes: [
        {
          kind: 'create',
          path: `orgs/${manager.orgId}/flashmoods/demoFlash${Date.now()}`,
          fields: {
            orgId: manager.orgId,
            createdBy: manager.uid,
            createdByName: 'Manager',
            question,
            questionType: 'yes_no',
            audienceType: 'organization',
            audienceServiceIds: [],
            targetCount: 0,
            responseCount: 0,
            status: 'active',
            expiresAt: { $time: (Date.now() + 24 * 3_600_000) * 1000 },
            createdAt: { $serverTimestamp: true },
            updatedAt: { $serverTimestamp: true },
          },
        },
      ],
    });
    manager.close();

    // The worker has checked in this week (first test), so the flash mood takes the box.
    const page = await signIn(WORKER, 'light');
    await page.getByText(question).waitFor();
    await page.screenshot({ path: screenshotPath('wellbeing-demo-flashmood-light') });
    await page.getByRole('button', { name: 'Oui', exact: true }).click();
    await page.getByText('Merci !').waitFor();
    await expect.poll(() => page.getByText(question).count(), { timeout: 10_000 }).toBe(0);
    await page.getByText('Merci !').waitFor({ state: 'detached', timeout: 10_000 });
    await page.screenshot({ path: screenshotPath('wellbeing-demo-mood-overview-light') });
    await page.close();
  });
});
