// Accounts against the real backend: sign-in codes, claims after a forced refresh,
// callables and the reset page, with accounts made by the admin tool.
import { execFileSync } from 'node:child_process';
import { readdirSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';

import { afterAll, beforeAll, describe, expect, it } from 'vitest';

import { Auth } from '../client/lib/backend/auth';
import { Functions, httpsCallable } from '../client/lib/backend/functions';
import { BACKEND_BINARY, type RunningBackend, startBackend } from './support/backend';

const ADMIN = path.join(path.dirname(BACKEND_BINARY), 'tools', 'tessiv-admin');

describe('accounts on the real backend', () => {
  let backend: RunningBackend;
  const admin = (args: string[], input = '') =>
    execFileSync(ADMIN, ['--data-dir', backend.dataDir, '--public-url', backend.url, ...args], {
      input,
      env: { ...process.env, TESSIV_DATA_DIR: '' },
    }).toString();

  // The link of the one mail in the outbox, which is then emptied.
  const newestMailLink = () => {
    const outbox = path.join(backend.dataDir, 'outbox');
    const files = readdirSync(outbox);
    expect(files).toHaveLength(1);
    const mail = readFileSync(path.join(outbox, files[0]), 'utf8');
    rmSync(path.join(outbox, files[0]));
    return /href="([^"]+)"/.exec(mail)?.[1].replace(/&amp;/g, '&') as string;
  };

  beforeAll(async () => {
    backend = await startBackend({ webRoot: '' });
    admin(['create-org', '--id', 'acme', '--name', 'Acme SA']);
    admin(
      ['create-user', '--org', 'acme', '--email', 'zoe@acme.fr', '--first', 'Zoé', '--last', 'Roy'],
      'password-zoe\n',
    );
  });
  afterAll(async () => {
    await backend?.stop();
  });

  it('answers the sign-in codes the client maps', async () => {
    const cases: [string, string, string][] = [
      ['not-an-email', 'x', 'auth/invalid-email'],
      ['nobody@acme.fr', 'password-zoe', 'auth/user-not-found'],
      ['zoe@acme.fr', 'wrong-password', 'auth/wrong-password'],
    ];
    for (const [email, password, code] of cases) {
      const auth = new Auth({ baseUrl: backend.url, storage: null });
      await expect(auth.signInWithEmailAndPassword(email, password)).rejects.toMatchObject({
        code,
      });
    }
  });

  it('signs in with the orgId claim and calls functions as the caller', async () => {
    const auth = new Auth({ baseUrl: backend.url, storage: null });
    const { user } = await auth.signInWithEmailAndPassword(' Zoe@acme.fr', 'password-zoe');
    const result = await user.getIdTokenResult(true);
    expect(result.claims.orgId).toBe('acme');
    expect(Date.parse(result.expirationTime) - Date.now()).toBeLessThanOrEqual(15 * 60_000);

    const functions = new Functions({ baseUrl: backend.url, region: 'europe-west1', auth });
    await expect(httpsCallable(functions, 'noSuchFunction')({})).rejects.toMatchObject({
      code: 'functions/not-found',
    });
    await expect(
      httpsCallable(functions, 'resendInvitation')({ orgId: 'acme' }),
    ).rejects.toMatchObject({ code: 'functions/invalid-argument' });
    await auth.signOut();
    await expect(httpsCallable(functions, 'deleteMyAccount')({})).rejects.toMatchObject({
      code: 'functions/unauthenticated',
    });
  });

  it('turns an invitation into an account with its organisation', async () => {
    admin(['invite', '--org', 'acme', '--email', 'leo@acme.fr', '--first', 'Léo']);
    const link = newestMailLink();
    expect(link).toContain('/v1/auth/invitation?token=');
    const page = await fetch(link);
    expect(await page.text()).toContain('rejoindre Acme SA');

    const token = new URL(link).searchParams.get('token') as string;
    const accept = (password: string, confirm = password) =>
      fetch(`${backend.url}/v1/auth/invitation`, {
        method: 'POST',
        body: new URLSearchParams({ token, password, confirm }),
      });
    const mismatch = await accept('password-leo', 'password-lea');
    expect(mismatch.status).toBe(400);
    expect(await (await accept('password-leo')).text()).toContain('Compte créé');
    expect((await accept('password-leo')).status).toBe(400);

    const auth = new Auth({ baseUrl: backend.url, storage: null });
    const { user } = await auth.signInWithEmailAndPassword('leo@acme.fr', 'password-leo');
    expect((await user.getIdTokenResult(true)).claims.orgId).toBe('acme');
  });

  it('mails a reset link whose page sets a new password', async () => {
    const auth = new Auth({ baseUrl: backend.url, storage: null });
    const functions = new Functions({ baseUrl: backend.url, region: 'europe-west1', auth });
    const reset = httpsCallable(functions, 'sendPasswordReset');
    await expect(reset({ email: 'ghost@acme.fr' })).rejects.toThrow(/user-not-found/);
    await reset({ email: 'zoe@acme.fr' });

    const link = newestMailLink();
    expect(link).toContain('/v1/auth/reset?token=');
    const page = await fetch(link);
    expect(page.status).toBe(200);
    expect(await page.text()).toContain('Nouveau mot de passe');

    const token = new URL(link).searchParams.get('token') as string;
    const form = new URLSearchParams({
      token,
      password: 'brand-new-pass',
      confirm: 'brand-new-pass',
    });
    const done = await fetch(`${backend.url}/v1/auth/reset`, { method: 'POST', body: form });
    expect(await done.text()).toContain('Mot de passe modifié');
    await expect(
      auth.signInWithEmailAndPassword('zoe@acme.fr', 'brand-new-pass'),
    ).resolves.toBeTruthy();
  });
});
