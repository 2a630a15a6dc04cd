// Providers of the duel screens.
import { useEffect, useMemo, useState } from 'react';

import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { errorCodeAndMessage } from '@/lib/backend/errors';

import { type Challenge, challengeSide, sortChallenges } from './challenges';
import {
  subscribeToChallenge,
  subscribeToChallengesAsCreator,
  subscribeToChallengesAsOpponent,
} from './challenges-service';

function logError(scope: string, error: unknown) {
  if (errorCodeAndMessage(error).code.replace(/^[a-z]+\//, '') === 'permission-denied') return;
  console.error(`[Challenges] ${scope}:`, error);
}

export function useChallenge(challengeId: string | null) {
  const { orgId, uid } = useRequiredAuth();
  const [state, setState] = useState<{ id: string | null; challenge: Challenge | null }>({
    id: null,
    challenge: null,
  });
  useEffect(() => {
    if (!challengeId) return;
    return subscribeToChallenge(
      orgId,
      challengeId,
      (challenge) => setState({ id: challengeId, challenge }),
      (error) => {
        logError('challenge', error);
        setState({ id: challengeId, challenge: null });
      },
    );
  }, [orgId, challengeId]);
  const challenge = state.id === challengeId ? state.challenge : null;
  const isLoading = !!challengeId && state.id !== challengeId;
  return { challenge, isLoading, ...challengeSide(challenge, uid) };
}

export function useChallenges() {
  const { orgId, uid } = useRequiredAuth();
  const [asCreator, setAsCreator] = useState<Challenge[] | null>(null);
  const [asOpponent, setAsOpponent] = useState<Challenge[] | null>(null);
  useEffect(() => {
    // A failed subscription keeps what it had and ends loading.
    const stopCreator = subscribeToChallengesAsCreator(orgId, uid, setAsCreator, (e) => {
      logError('sent', e);
      setAsCreator((c) => c ?? []);
    });
    const stopOpponent = subscribeToChallengesAsOpponent(orgId, uid, setAsOpponent, (e) => {
      logError('received', e);
      setAsOpponent((c) => c ?? []);
    });
    return () => {
      stopCreator();
      stopOpponent();
    };
  }, [orgId, uid]);
  const sorted = useMemo(
    () => sortChallenges([...(asCreator ?? []), ...(asOpponent ?? [])], uid),
    [asCreator, asOpponent, uid],
  );
  return { ...sorted, isLoading: asCreator === null || asOpponent === null };
}
