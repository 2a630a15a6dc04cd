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

import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { getWeekInfo } from '../client/lib/checkin/week';
import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, screenshotPath } from './support/browser';
import {
  ADMIN_BINARY,
  connectAs,
  DEMO_PASSWORD,
  type ProtocolSession,
  signInDemoMember,
} from './support/demo-org';

const WORKER = process.env.TESSIV_DEMO_WORKER_EMAIL ?? 'hugo.petit@lumiere-demo.fr';
const ABSENT = process.env.TESSIV_DEMO_ABSENT_EMAIL ?? 'chloe.durand@lumiere-demo.fr';
const MANAGER = process.env.TESSIV_DEMO_MANAGER_EMAIL ?? 'julien.moreau@lumiere-demo.fr';
const ENABLED = Boolean(DEMO_PASSWORD);

describe.skipIf(!ENABLED)('well-being with the demo organisation', () => {
  let backend: RunningBackend;
  let browser: Browser;

  let seeded = '';

  beforeAll(async () => {
    const extraArgs = (process.env.TESSIV_DEMO_ARGS ?? '').split(' ').filter(Boolean);
    if (ADMIN_BINARY) {
      seeded = mkdtempSync(path.join(tmpdir(), 'tessiv-demo-'));
      try {
        execFileSync(ADMIN_BINARY, ['--data-dir', seeded, 'seed-demo'], {
          env: { ...process.env, TESSIV_DEMO_PASSWORD: DEMO_PASSWORD },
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

  const signIn = (email: string, theme: 'dark' | 'light'): Promise<Page> =>
    signInDemoMember(browser.context, {
      url: backend.url,
      email,
      theme,
      freshStorage: true,
      // The pictures show the screens as a computer's browser first meets them.
      showAppBanner: true,
    });

  async function ledgerSources(session: ProtocolSession) {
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
