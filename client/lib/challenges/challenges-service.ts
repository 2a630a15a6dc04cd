// Duels' service functions: the callables and the live reads. The server writes every
// duel document; a refusal comes back with its code as the error's message.
import { callWithRetry, functions, httpsCallable } from '@/lib/backend';
import { errorCodeAndMessage } from '@/lib/backend/errors';
import { type DataAccess, dataAccess } from '@/lib/checkin/backend-data';

import {
  type Challenge,
  type ChallengeAnswer,
  type ChallengeGameType,
  type SubmitResult,
  toChallenge,
} from './challenges';

export const CHALLENGE_PATHS = {
  challenges: (orgId: string) => `orgs/${orgId}/challenges`,
  challenge: (orgId: string, id: string) => `orgs/${orgId}/challenges/${id}`,
} as const;

type Unsubscribe = () => void;

async function call<Req, Res>(name: string, payload: Req): Promise<Res> {
  const run = httpsCallable<Req, Res>(functions, name);
  const result = await callWithRetry(() => run(payload), name);
  return result.data;
}

/** The business code a failed call carries ("CHALLENGE_…"), or its plain message. */
export function challengeErrorCode(error: unknown): string {
  return errorCodeAndMessage(error).message;
}

export async function createChallenge(input: {
  orgId: string;
  opponentUid: string;
  gameType: ChallengeGameType;
  theme: string;
  questionCount: number;
}): Promise<string> {
  const data = await call<typeof input, { challengeId?: string }>('createChallenge', input);
  if (!data?.challengeId) throw new Error('CHALLENGE_GENERATION_FAILED');
  return data.challengeId;
}

/** Locks one answer in and learns the right one, for the correction shown at once. */
export function answerChallengeQuestion(
  orgId: string,
  challengeId: string,
  answer: ChallengeAnswer,
): Promise<{ correctIndex: number; answerIndex: number; isCorrect: boolean }> {
  return call('answerChallengeQuestion', { orgId, challengeId, ...answer });
}

export function submitChallengeAnswers(
  orgId: string,
  challengeId: string,
  answers: ChallengeAnswer[],
): Promise<SubmitResult> {
  return call('submitChallengeAnswers', { orgId, challengeId, answers });
}

export function cancelChallenge(payload: { orgId: string; challengeId: string }): Promise<unknown> {
  return call('cancelChallenge', payload);
}

export function subscribeToChallenge(
  orgId: string,
  challengeId: string,
  onData: (challenge: Challenge | null) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): Unsubscribe {
  return data.watchDocument(
    CHALLENGE_PATHS.challenge(orgId, challengeId),
    (d) => onData(d ? toChallenge(d.id, d.data) : null),
    onError,
  );
}

function subscribeAs(
  field: 'creatorUid' | 'opponentUid',
  orgId: string,
  uid: string,
  onData: (challenges: Challenge[]) => void,
  onError: (error: unknown) => void,
  data: DataAccess,
): Unsubscribe {
  return data.watchQuery(
    CHALLENGE_PATHS.challenges(orgId),
    { where: [[field, '==', uid]], orderBy: ['createdAt', 'desc'], limit: 50 },
    (docs) => onData(docs.map((d) => toChallenge(d.id, d.data))),
    onError,
  );
}

export const subscribeToChallengesAsCreator = (
  orgId: string,
  uid: string,
  onData: (challenges: Challenge[]) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
) => subscribeAs('creatorUid', orgId, uid, onData, onError, data);

export const subscribeToChallengesAsOpponent = (
  orgId: string,
  uid: string,
  onData: (challenges: Challenge[]) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
) => subscribeAs('opponentUid', orgId, uid, onData, onError, data);
