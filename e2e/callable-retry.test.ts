// A callable that spends Zidaz, called through the client's own retry rule against the
// real backend, with its first answer lost on the way back: the server carried the
// call out, the client retries with the same request id, and the call counts once.
//
// Skipped unless TESSIV_DEMO_PASSWORD names the demo accounts' password and
// TESSIV_ADMIN_BINARY the admin tool that seeds a fresh data folder.
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';

import { Auth } from '../client/lib/backend/auth';
import { Functions, httpsCallable } from '../client/lib/backend/functions';
import { callWithRetry } from '../client/lib/backend/retry';
import { type RunningBackend, startBackend } from './support/backend';
import {
  ADMIN_BINARY,
  connectAs,
  DEMO_PASSWORD,
  type ProtocolSession,
  type SeededData,
  seedDemoOrganisation,
} from './support/demo-org';

const CREATOR = 'gabriel.rousseau@lumiere-demo.fr';
const OPPONENT = 'lina.guerin@lumiere-demo.fr';
const ENTRY_FEE = 5;
const ENABLED = Boolean(DEMO_PASSWORD && ADMIN_BINARY);

describe.skipIf(!ENABLED)('a retried callable against the real backend', () => {
  let backend: RunningBackend;
  let seeded: SeededData;
  let creator: ProtocolSession;
  let opponent: ProtocolSession;

  beforeAll(async () => {
    seeded = seedDemoOrganisation();
    backend = await startBackend({ webRoot: '', extraArgs: ['--data-dir', seeded.dataDir] });
    [creator, opponent] = await Promise.all(
      [CREATOR, OPPONENT].map((email) => connectAs(backend.url, email)),
    );
  });

  afterAll(async () => {
    creator?.close();
    opponent?.close();
    if (backend) expect(await backend.stop()).toBe(0);
    seeded?.remove();
  });

  const count = async (collection: string, field: string, value: string) => {
    const { docs } = (await creator.call('query', {
      query: { collection, where: [{ field: [field], op: '==', value }] },
    })) as { docs: unknown[] };
    return docs.length;
  };

  it('charges a duel once when the answer to its first attempt is lost', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const orgId = creator.orgId;
    const balance = async () =>
      Number((await creator.read(`orgs/${orgId}/users/${creator.uid}`))?.vodeRevus ?? 0);
    const duels = () => count(`orgs/${orgId}/challenges`, 'creatorUid', creator.uid);
    const fees = () =>
      count(`orgs/${orgId}/users/${creator.uid}/ledger`, 'source', 'challenge_entry');
    const before = { balance: await balance(), duels: await duels(), fees: await fees() };

    // The request reaches the server and is carried out; only its answer goes missing.
    const requestIds: string[] = [];
    const losingFirstAnswer: typeof fetch = async (input, init) => {
      requestIds.push(new Headers(init?.headers).get('X-Request-Id') ?? '');
      const response = await fetch(input, init);
      if (requestIds.length > 1) return response;
      await response.arrayBuffer();
      throw new TypeError('fetch failed: the connection closed before the answer');
    };
    const auth = new Auth({ baseUrl: backend.url, storage: null });
    await auth.signInWithEmailAndPassword(CREATOR, DEMO_PASSWORD);
    const functions = new Functions({
      baseUrl: backend.url,
      region: 'europe-west1',
      auth,
      fetch: losingFirstAnswer,
    });
    const create = httpsCallable<Record<string, unknown>, { challengeId?: string }>(
      functions,
      'createChallenge',
    );
    const payload = {
      orgId,
      opponentUid: opponent.uid,
      gameType: 'quiz',
      theme: 'Culture générale (mélange de tous les thèmes)',
      questionCount: 5,
    };

    const { data } = await callWithRetry(() => create(payload), 'createChallenge');

    expect(requestIds).toHaveLength(2);
    expect(requestIds[1]).toBe(requestIds[0]);
    expect(data.challengeId).toBeTruthy();
    expect({ balance: await balance(), duels: await duels(), fees: await fees() }).toEqual({
      balance: before.balance - ENTRY_FEE,
      duels: before.duels + 1,
      fees: before.fees + 1,
    });
  });
});
