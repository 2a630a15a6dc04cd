// Live games' service functions: the callables, the player's direct writes (answers,
// leaving) and the live queries. The server runs every game; this module only asks.
import {
  assertConnected,
  callWithRetry,
  db,
  functions,
  httpsCallable,
  subscribeWithRetry,
} from '@/lib/backend';
import { doc, updateDoc } from '@/lib/backend/db';
import { errorCodeAndMessage } from '@/lib/backend/errors';
import { type DataAccess, dataAccess } from '@/lib/checkin/backend-data';
import type { StoredDoc } from '@/lib/checkin/backend-data';

import {
  type BlindTestGame,
  type BlindTestPlayer,
  type BlindTestQuestion,
  type BlindTestReaction,
  type BlindTestRegistration,
  type BlindTestResponse,
  GENERATION_TIMEOUT_MS,
  UPCOMING_STATUSES,
} from './blindtest';

export { subscribeToBlindTestLeaderboard } from '@/lib/rankings/rankings';

export const BLINDTEST_PATHS = {
  games: (orgId: string) => `orgs/${orgId}/addons/blindtest/games`,
  game: (orgId: string, gameId: string) => `orgs/${orgId}/addons/blindtest/games/${gameId}`,
  sub: (orgId: string, gameId: string, name: string) =>
    `orgs/${orgId}/addons/blindtest/games/${gameId}/${name}`,
} as const;

type Unsubscribe = () => void;

async function call<Req>(name: string, payload: Req): Promise<unknown> {
  const run = httpsCallable<Req, unknown>(functions, name);
  const result = await callWithRetry(() => run(payload), name);
  return result.data;
}

export interface GameConfigInput {
  theme: string;
  questionCount: number;
}

async function createGame(
  name: 'createBlindTestGame' | 'createLiveQuiz',
  orgId: string,
  scheduledAt: Date,
  config: GameConfigInput,
  autoStartEnabled: boolean,
  minPlayers: number,
): Promise<string> {
  const data = (await call(name, {
    orgId,
    scheduledAt: scheduledAt.toISOString(),
    config,
    autoStartEnabled,
    minPlayers,
  })) as { gameId?: string } | null;
  if (!data?.gameId) throw new Error('Erreur lors de la création');
  return data.gameId;
}

export function createBlindTestGame(
  orgId: string,
  scheduledAt: Date,
  config: GameConfigInput,
  autoStartEnabled = true,
  minPlayers = 8,
): Promise<string> {
  return createGame(
    'createBlindTestGame',
    orgId,
    scheduledAt,
    config,
    autoStartEnabled,
    minPlayers,
  );
}

export function createLiveQuiz(
  orgId: string,
  scheduledAt: Date,
  config: GameConfigInput,
  autoStartEnabled = true,
  minPlayers = 8,
): Promise<string> {
  return createGame('createLiveQuiz', orgId, scheduledAt, config, autoStartEnabled, minPlayers);
}

export async function registerForBlindTest(orgId: string, gameId: string): Promise<void> {
  await call('registerForBlindTest', { orgId, gameId });
}

export async function unregisterFromBlindTest(orgId: string, gameId: string): Promise<void> {
  await call('unregisterFromBlindTest', { orgId, gameId });
}

export async function openBlindTestLobby(orgId: string, gameId: string): Promise<void> {
  await call('openBlindTestLobby', { orgId, gameId });
}

export async function joinBlindTestGame(orgId: string, gameId: string): Promise<void> {
  await assertConnected();
  await call('joinBlindTestGame', { orgId, gameId });
}

export async function leaveBlindTestGame(orgId: string, gameId: string): Promise<void> {
  await assertConnected();
  await call('leaveBlindTestGame', { orgId, gameId });
}

export async function startBlindTestGame(orgId: string, gameId: string): Promise<void> {
  await call('startBlindTestGame', { orgId, gameId });
}

export async function markPlayerLeftGame(orgId: string, gameId: string, uid: string) {
  await updateDoc(doc(db, `${BLINDTEST_PATHS.sub(orgId, gameId, 'players')}/${uid}`), {
    hasLeftGame: true,
  });
}

export type AnswerError = 'already_answered' | 'too_late' | 'network_error' | 'unknown';
export type AnswerResult = { success: true } | { success: false; error: AnswerError };

const NETWORK_CODES = new Set(['unavailable', 'network-request-failed', 'deadline-exceeded']);

function classify(error: unknown): 'permission' | 'network' | 'other' {
  const { code, message } = errorCodeAndMessage(error);
  const bare = code.replace(/^[a-z]+\//, '');
  if (bare === 'permission-denied') return 'permission';
  const text = message.toLowerCase();
  if (NETWORK_CODES.has(bare) || text.includes('network') || text.includes('offline')) {
    return 'network';
  }
  return 'other';
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export interface AnswerDeps {
  write?: (path: string, data: Record<string, unknown>) => Promise<void>;
  serverTimestamp?: () => unknown;
  wait?: (ms: number) => Promise<void>;
  now?: () => number;
}

/**
 * Writes the player's answer. The server accepts one per player and question; a
 * refusal saying "already" or "time" is final, any other refusal may be the question
 * not yet open on the server (the countdown race) and is tried again.
 */
export async function submitAnswerDirect(
  orgId: string,
  gameId: string,
  uid: string,
  questionIndex: number,
  answerIndex: number,
  answerText: string,
  {
    write = (path, data) => dataAccess.setDocument(path, data),
    serverTimestamp = dataAccess.serverTimestamp,
    wait = sleep,
    now = Date.now,
  }: AnswerDeps = {},
): Promise<AnswerResult> {
  const id = `${questionIndex}_${uid}`;
  const path = `${BLINDTEST_PATHS.sub(orgId, gameId, 'responses')}/${id}`;
  let permissionRetries = 0;
  let networkRetries = 0;
  for (;;) {
    try {
      await write(path, {
        id,
        questionIndex,
        uid,
        answer: answerText ?? '',
        answerIndex,
        submittedAt: serverTimestamp(),
        clientSubmittedAt: now(),
        isCorrect: null,
        pointsAwarded: null,
        wasBlocked: false,
        processed: false,
      });
      return { success: true };
    } catch (error) {
      const kind = classify(error);
      if (kind === 'permission') {
        const message = errorCodeAndMessage(error).message;
        if (message.includes('already')) return { success: false, error: 'already_answered' };
        if (message.includes('time')) return { success: false, error: 'too_late' };
        if (permissionRetries >= 10) return { success: false, error: 'too_late' };
        permissionRetries += 1;
        await wait(500);
      } else if (kind === 'network') {
        if (networkRetries >= 2) return { success: false, error: 'network_error' };
        await wait(100 * 2 ** networkRetries);
        networkRetries += 1;
      } else {
        console.error('[BlindTest] submitAnswerDirect failed:', error);
        return { success: false, error: 'unknown' };
      }
    }
  }
}

export type GenerationResult =
  | { success: true; status: 'scheduled' }
  | { success: false; status: 'timeout' }
  | { success: false; status: 'generation_failed'; errorCode: string; errorDetails?: string };

/** Follows a new game until it leaves generation (or the time runs out). */
export function watchGameGeneration(
  orgId: string,
  gameId: string,
  onProgress: (progress: number, status: string) => void,
  timeoutMs = GENERATION_TIMEOUT_MS,
  { data = dataAccess }: { data?: DataAccess } = {},
): Promise<GenerationResult> {
  return new Promise((resolve) => {
    let done = false;
    let stop: Unsubscribe | null = null;
    const finish = (result: GenerationResult) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      stop?.();
      resolve(result);
    };
    const timer = setTimeout(() => finish({ success: false, status: 'timeout' }), timeoutMs);
    stop = data.watchDocument(
      BLINDTEST_PATHS.game(orgId, gameId),
      (snap) => {
        if (!snap) {
          finish({ success: false, status: 'generation_failed', errorCode: 'GAME_DELETED' });
          return;
        }
        const game = snap.data as Partial<BlindTestGame>;
        onProgress(game.generationProgress ?? 0, game.generationStatus ?? '');
        if (game.status === 'scheduled') finish({ success: true, status: 'scheduled' });
        else if (game.status === 'generation_failed') {
          finish({
            success: false,
            status: 'generation_failed',
            errorCode: game.errorCode ?? '',
            errorDetails: game.errorDetails,
          });
        }
      },
      () => finish({ success: false, status: 'generation_failed', errorCode: 'WATCH_ERROR' }),
    );
    if (done) stop();
  });
}

const toGame = (d: StoredDoc) => ({ ...(d.data as Omit<BlindTestGame, 'id'>), id: d.id });
const toPlayer = (d: StoredDoc) => ({ ...(d.data as Omit<BlindTestPlayer, 'uid'>), uid: d.id });

export function subscribeToUpcomingGames(
  orgId: string,
  onGames: (games: BlindTestGame[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return data.watchQuery(
    BLINDTEST_PATHS.games(orgId),
    { where: [['status', 'in', UPCOMING_STATUSES]], orderBy: ['scheduledAt', 'asc'] },
    (docs) => onGames(docs.map(toGame)),
    onError,
  );
}

export function subscribeToFinishedGames(
  orgId: string,
  limit: number,
  onGames: (games: BlindTestGame[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return data.watchQuery(
    BLINDTEST_PATHS.games(orgId),
    { where: [['status', '==', 'finished']], orderBy: ['endedAt', 'desc'], limit },
    (docs) => onGames(docs.map(toGame)),
    onError,
  );
}

export function subscribeToBlindTestGame(
  orgId: string,
  gameId: string,
  onGame: (game: BlindTestGame | null) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return data.watchDocument(
    BLINDTEST_PATHS.game(orgId, gameId),
    (snap) => onGame(snap ? toGame(snap) : null),
    onError,
  );
}

function playersQuery(
  orgId: string,
  gameId: string,
  n: number,
  onPlayers: (players: BlindTestPlayer[]) => void,
  onError: (error: unknown) => void,
  data: DataAccess,
): Unsubscribe {
  return data.watchQuery(
    BLINDTEST_PATHS.sub(orgId, gameId, 'players'),
    { orderBy: ['score', 'desc'], limit: n },
    (docs) => onPlayers(docs.map(toPlayer)),
    onError,
  );
}

export function subscribeToTopPlayers(
  orgId: string,
  gameId: string,
  n: number,
  onPlayers: (players: BlindTestPlayer[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return playersQuery(orgId, gameId, n, onPlayers, onError, data);
}

export function subscribeToAllPlayers(
  orgId: string,
  gameId: string,
  onPlayers: (players: BlindTestPlayer[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return playersQuery(orgId, gameId, 200, onPlayers, onError, data);
}

export function subscribeToMyPlayer(
  orgId: string,
  gameId: string,
  uid: string,
  onPlayer: (player: BlindTestPlayer | null) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return data.watchDocument(
    `${BLINDTEST_PATHS.sub(orgId, gameId, 'players')}/${uid}`,
    (snap) => onPlayer(snap ? toPlayer(snap) : null),
    onError,
  );
}

export function subscribeToMyResponses(
  orgId: string,
  gameId: string,
  uid: string,
  onResponses: (responses: Record<number, BlindTestResponse>) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return data.watchQuery(
    BLINDTEST_PATHS.sub(orgId, gameId, 'responses'),
    { where: [['uid', '==', uid]], orderBy: ['questionIndex', 'asc'] },
    (docs) => {
      const byIndex: Record<number, BlindTestResponse> = {};
      for (const d of docs) {
        const r = { ...(d.data as Omit<BlindTestResponse, 'id'>), id: d.id };
        byIndex[r.questionIndex] = r;
      }
      onResponses(byIndex);
    },
    onError,
  );
}

export function subscribeToAllQuestions(
  orgId: string,
  gameId: string,
  onQuestions: (questions: BlindTestQuestion[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return data.watchQuery(
    BLINDTEST_PATHS.sub(orgId, gameId, 'questions'),
    { orderBy: ['index', 'asc'] },
    (docs) =>
      onQuestions(
        docs.map((d) => {
          const q = d.data as Partial<BlindTestQuestion>;
          return {
            ...q,
            index: q.index ?? 0,
            options: Array.isArray(q.options) ? q.options : [],
            revealed: q.revealed ?? false,
          };
        }),
      ),
    onError,
  );
}

export function subscribeToRegistrations(
  orgId: string,
  gameId: string,
  onRegistrations: (registrations: BlindTestRegistration[]) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return subscribeWithRetry<StoredDoc[]>(
    (onNext, onError) =>
      data.watchQuery(BLINDTEST_PATHS.sub(orgId, gameId, 'registrations'), {}, onNext, onError),
    (docs) =>
      onRegistrations(
        docs.map((d) => ({ ...(d.data as Omit<BlindTestRegistration, 'odId'>), odId: d.id })),
      ),
    'BlindTest:Registrations',
  );
}

export interface LobbyPlayer {
  uid: string;
  displayName: string;
  photoURL: string | null;
}

export function subscribeToLobbyPlayers(
  orgId: string,
  gameId: string,
  onPlayers: (players: LobbyPlayer[]) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  return subscribeWithRetry<StoredDoc[]>(
    (onNext, onError) =>
      data.watchQuery(
        BLINDTEST_PATHS.sub(orgId, gameId, 'players'),
        { limit: 100 },
        onNext,
        onError,
      ),
    (docs) =>
      onPlayers(
        docs.map((d) => ({
          uid: d.id,
          displayName: typeof d.data.displayName === 'string' ? d.data.displayName : '',
          photoURL: typeof d.data.photoURL === 'string' ? d.data.photoURL : null,
        })),
      ),
    'BlindTest:LobbyPlayers',
  );
}

export const REACTION_TEXT_MAX = 120;
const DISPLAY_NAME_MAX = 100;

export interface ReactionInput {
  emoji: string;
  displayName?: string | null;
  text?: string | null;
}

/** Writes a lobby reaction; the server accepts them only while the game is in the lobby. */
export async function sendBlindTestReaction(
  orgId: string,
  gameId: string,
  uid: string,
  { emoji, displayName, text }: ReactionInput,
  { data = dataAccess }: { data?: DataAccess } = {},
): Promise<string> {
  const name = displayName?.trim().slice(0, DISPLAY_NAME_MAX) || 'Anonyme';
  return data.addDocument(BLINDTEST_PATHS.sub(orgId, gameId, 'reactions'), {
    emoji,
    uid,
    displayName: name,
    createdAt: data.serverTimestamp(),
    ...(text ? { text: text.slice(0, REACTION_TEXT_MAX) } : {}),
  });
}

/**
 * Follows the 50 newest reactions and reports only those that join the list, so a
 * reaction is shown once however often the list is delivered again.
 */
export function subscribeToGameReactions(
  orgId: string,
  gameId: string,
  onAdded: (reactions: BlindTestReaction[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): Unsubscribe {
  let seen = new Set<string>();
  return data.watchQuery(
    BLINDTEST_PATHS.sub(orgId, gameId, 'reactions'),
    { orderBy: ['createdAt', 'desc'], limit: 50 },
    (docs) => {
      const added = docs.filter((d) => !seen.has(d.id));
      seen = new Set(docs.map((d) => d.id));
      if (added.length === 0) return;
      // Oldest first, so that the newest burst ends on top.
      onAdded(
        added.reverse().map((d) => ({ ...(d.data as Omit<BlindTestReaction, 'id'>), id: d.id })),
      );
    },
    onError,
  );
}
