// The seeded demo organisation for flows against the real backend: a fresh data
// folder filled by `tessiv-admin seed-demo`, sign-ins for its members, and a
// protocol session to check what the screens cannot show.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import type { BrowserContext, Page } from 'playwright-core';
import { WebSocket } from 'ws';

import { type FormSignIn, signInThroughForm } from './browser';

export const DEMO_PASSWORD = process.env.TESSIV_DEMO_PASSWORD ?? '';
export const ADMIN_BINARY = process.env.TESSIV_ADMIN_BINARY ?? '';

export interface SeededData {
  dataDir: string;
  remove: () => void;
}

/** A data folder holding the demo organisation, its accounts signing in with DEMO_PASSWORD. */
export function seedDemoOrganisation(): SeededData {
  if (!ADMIN_BINARY) throw new Error('TESSIV_ADMIN_BINARY names no admin tool');
  const dataDir = mkdtempSync(path.join(tmpdir(), 'tessiv-demo-'));
  try {
    execFileSync(ADMIN_BINARY, ['--data-dir', dataDir, 'seed-demo'], {
      env: { ...process.env, TESSIV_DEMO_PASSWORD: DEMO_PASSWORD },
      stdio: 'pipe',
    });
  } catch (error) {
    rmSync(dataDir, { recursive: true, force: true });
    const stderr = String((error as { stderr?: Buffer }).stderr ?? '');
    throw new Error(`seed-demo failed: ${stderr || (error as Error).message}`);
  }
  return { dataDir, remove: () => rmSync(dataDir, { recursive: true, force: true }) };
}

/**
 * Adds a member to the demo organisation (no Zidaz yet), signing in with DEMO_PASSWORD;
 * while a backend runs on `dataDir`, the admin tool hands the change to it.
 */
export function addDemoMember(dataDir: string, first: string, last: string): string {
  const email = `${first}.${last}@lumiere-demo.fr`.toLowerCase();
  execFileSync(
    ADMIN_BINARY,
    ['--data-dir', dataDir, 'create-user', '--org', 'demo', '--email', email].concat([
      '--first',
      first,
      '--last',
      last,
    ]),
    { input: `${DEMO_PASSWORD}\n`, stdio: 'pipe' },
  );
  return email;
}

interface SignIn {
  uid: string;
  email: string;
  idToken: string;
  refreshToken: string;
}

export async function signInWithPassword(url: string, email: string): Promise<SignIn> {
  const response = await fetch(`${url}/v1/auth/signin`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ email, password: DEMO_PASSWORD }),
  });
  if (!response.ok) throw new Error(`sign-in of ${email} failed: ${await response.text()}`);
  return (await response.json()) as SignIn;
}

/** A tab of `context` signed in as a demo member through the sign-in page of `url`. */
export function signInDemoMember(
  context: BrowserContext,
  options: Omit<FormSignIn, 'password'>,
): Promise<Page> {
  return signInThroughForm(context, { ...options, password: DEMO_PASSWORD });
}

/** The stored session a tab restores at start, as `presetSignedInTab` expects it. */
export async function storedSession(url: string, email: string): Promise<string> {
  const { uid, refreshToken } = await signInWithPassword(url, email);
  return JSON.stringify({ uid, email, refreshToken });
}

export interface ProtocolSession {
  uid: string;
  orgId: string;
  call: (op: string, body: Record<string, unknown>) => Promise<Record<string, unknown>>;
  /** The fields of one document, or null when it does not exist. */
  read: (docPath: string) => Promise<Record<string, unknown> | null>;
  close: () => void;
}

/** Speaks the data protocol as the given account. */
export async function connectAs(url: string, email: string): Promise<ProtocolSession> {
  const { uid, idToken } = await signInWithPassword(url, email);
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
      pending.set(id, (frame) => {
        pending.delete(id);
        if (frame.error) reject(new Error(`${op}: ${JSON.stringify(frame.error)}`));
        else resolve(frame.result as Record<string, unknown>);
      });
      socket.send(JSON.stringify({ ...body, id, op }));
    });
  const { claims } = (await call('auth', { token: idToken })) as { claims: { orgId: string } };
  const read = async (docPath: string) => {
    const { doc } = (await call('get', { path: docPath })) as {
      doc?: { fields: Record<string, unknown> } | null;
    };
    return doc?.fields ?? null;
  };
  return { uid, orgId: claims.orgId, call, read, close: () => socket.close() };
}

/** Calls a server function as the given account, over HTTP as the client does. */
export async function callFunctionAs(
  url: string,
  email: string,
  name: string,
  data: Record<string, unknown>,
): Promise<unknown> {
  const { idToken } = await signInWithPassword(url, email);
  const response = await fetch(`${url}/v1/functions/${name}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', Authorization: `Bearer ${idToken}` },
    body: JSON.stringify({ data }),
  });
  const body = (await response.json()) as { result?: unknown; error?: { message: string } };
  if (!response.ok) throw new Error(`${name}: ${body.error?.message}`);
  return body.result;
}
