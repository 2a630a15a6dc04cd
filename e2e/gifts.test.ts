// Gifts the backend refuses, against the real backend and its demo organisation: the
// refusal through the data protocol (status, reason, the sender's notification, no
// Zidaz moved), and the same refusal reaching the send-gift dialog in the browser.
//
// Skipped unless TESSIV_DEMO_PASSWORD names the demo accounts' password and
// TESSIV_ADMIN_BINARY the admin tool that seeds a fresh data folder.
import type { Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { type RunningBackend, startBackend } from './support/backend';
import { type Browser, openBrowser, presetSignedInTab, screenshotAfter } from './support/browser';
import {
  ADMIN_BINARY,
  addDemoMember,
  connectAs,
  DEMO_PASSWORD,
  type ProtocolSession,
  type SeededData,
  seedDemoOrganisation,
  storedSession,
} from './support/demo-org';

const SENDER = 'hugo.petit@lumiere-demo.fr';
const RECEIVER = 'chloe.durand@lumiere-demo.fr';
const ENABLED = Boolean(DEMO_PASSWORD && ADMIN_BINARY);

describe.skipIf(!ENABLED)('refused gifts with the demo organisation', () => {
  let backend: RunningBackend;
  let seeded: SeededData;
  let browser: Browser;
  let sender: ProtocolSession;
  let receiver: ProtocolSession;
  let newcomer: ProtocolSession;
  let newcomerEmail: string;
  let giftMax: number;

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    backend = await startBackend({ extraArgs: ['--data-dir', seeded.dataDir] });
    newcomerEmail = addDemoMember(seeded.dataDir, 'Nina', 'Nouvel');
    [sender, receiver, newcomer] = await Promise.all(
      [SENDER, RECEIVER, newcomerEmail].map((email) => connectAs(backend.url, email)),
    );
    const org = await sender.read(`orgs/${sender.orgId}`);
    const settings = (org?.voderevuSettings ?? {}) as { giftMax?: number };
    giftMax = settings.giftMax ?? 100;
    browser = await openBrowser({ width: 1280, height: 820 });
  });

  afterAll(async () => {
    for (const session of [sender, receiver, newcomer]) session?.close();
    await browser?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  const balance = async (session: ProtocolSession) =>
    Number((await session.read(`orgs/${session.orgId}/users/${session.uid}`))?.vodeRevus ?? 0);

  /** The gift's fields once the backend has decided. */
  async function verdictOf(from: ProtocolSession, giftId: string) {
    const path = `orgs/${from.orgId}/gifts/${giftId}`;
    await expect
      .poll(async () => (await from.read(path))?.status, { timeout: 10_000 })
      .not.toBe('pending');
    return (await from.read(path)) as Record<string, unknown>;
  }

  it('refuses a gift over giftMax or over the balance: reason, notice, nothing moved', async () => {
    const cases = [
      {
        from: sender,
        amount: giftMax + 1,
        code: 'above_max',
        reason: `Le montant maximum est de ${giftMax} ɱ.`,
      },
      { from: newcomer, amount: 10, code: 'insufficient_balance', reason: 'Solde insuffisant.' },
    ];
    for (const [i, c] of cases.entries()) {
      const giftId = `refused-${i}`;
      const before = [await balance(c.from), await balance(receiver)];
      await c.from.call('commit', {
        writes: [
          {
            kind: 'create',
            path: `orgs/${c.from.orgId}/gifts/${giftId}`,
            fields: {
              orgId: c.from.orgId,
              senderUid: c.from.uid,
              receiverUid: receiver.uid,
              amount: c.amount,
              message: 'Pour toi',
              isPublic: true,
              status: 'pending',
              thanked: false,
              thankMessage: null,
              thankedAt: null,
              isRead: false,
              readAt: null,
              createdAt: { $serverTimestamp: true },
            },
          },
        ],
      });

      const gift = await verdictOf(c.from, giftId);
      expect(gift).toMatchObject({
        status: 'rejected',
        rejectionCode: c.code,
        rejectionReason: c.reason,
      });
      const notice = await c.from.read(
        `orgs/${c.from.orgId}/users/${c.from.uid}/notifications/gift_refused_${giftId}`,
      );
      expect(notice).toMatchObject({ type: 'gift_refused', isRead: false });
      expect(String(notice?.body)).toContain(`${c.amount} ɱ`);
      expect(String(notice?.body)).toContain(c.reason);

      expect([await balance(c.from), await balance(receiver)]).toEqual(before);
      for (const party of [c.from, receiver]) {
        expect(
          await party.read(`orgs/${party.orgId}/users/${party.uid}/ledger/gift_${giftId}`),
        ).toBeNull();
      }
    }
  });

  async function openGiftTo(page: Page, search: string, name: RegExp) {
    await page.getByRole('button', { name: 'Offrir' }).click();
    await page.getByPlaceholder('Rechercher un collegue...').fill(search);
    await page.getByRole('button', { name }).click();
    await page.getByText('Details du gift').waitFor();
  }

  const shoot = (page: Page, name: string) => screenshotAfter(page, name, 500);

  it('shows the refusal and its French reason in the dialog, which stays open', async () => {
    const page = await browser.context.newPage();
    // A client past the dialog's bound (an old or altered one): the gift leaves the
    // page at 1 ɱ and reaches the server above giftMax.
    await page.routeWebSocket(/\/v1\/live$/, (ws) => {
      const server = ws.connectToServer();
      ws.onMessage((message) => {
        if (typeof message !== 'string') return server.send(message);
        const frame = JSON.parse(message) as {
          op?: string;
          writes?: Array<{ path: string; fields?: Record<string, unknown> }>;
        };
        if (frame.op !== 'commit') return server.send(message);
        for (const write of frame.writes ?? []) {
          if (/\/gifts\/[^/]+$/.test(write.path) && write.fields) write.fields.amount = giftMax + 5;
        }
        server.send(JSON.stringify(frame));
      });
    });
    await presetSignedInTab(page, await storedSession(backend.url, SENDER), 'dark');
    await page.goto(`${backend.url}/dashboard`);
    const before = await balance(sender);

    await openGiftTo(page, 'Chloé', /Chloé Durand/);
    await page.getByPlaceholder('Un petit mot pour accompagner votre gift...').fill('Bravo !');
    await page.getByRole('button', { name: 'Envoyer 1 ɱ' }).click();

    const alert = page.getByRole('dialog').getByRole('alert');
    await alert.getByText('Gift refusé').waitFor();
    await alert.getByText(`Le montant maximum est de ${giftMax} ɱ.`).waitFor();
    expect(await page.getByText('Gift pour Chloé Durand').isVisible()).toBe(true);
    expect(await page.getByRole('button', { name: 'Envoyer 1 ɱ' }).isEnabled()).toBe(true);
    await shoot(page, 'gifts-refused-dark');
    expect(await balance(sender)).toBe(before);
    await page.close();
  });

  it('keeps the amount within the balance and says why', async () => {
    const page = await browser.context.newPage();
    await presetSignedInTab(page, await storedSession(backend.url, newcomerEmail), 'light');
    await page.goto(`${backend.url}/dashboard`);
    await openGiftTo(page, 'Chloé', /Chloé Durand/);
    await page.getByPlaceholder('Un petit mot pour accompagner votre gift...').fill('Bravo !');
    await page
      .getByTestId('gift-amount-limit')
      .getByText('Solde insuffisant : il faut au moins 1 ɱ pour offrir un gift (solde : 0 ɱ).')
      .waitFor();
    expect(await page.getByRole('button', { name: /^Envoyer/ }).isDisabled()).toBe(true);
    await shoot(page, 'gifts-balance-bound-light');
    await page.close();
  });
});
