// Providers of the play screen: the game, its questions in one shape, and the player's
// own answers, each as a live query owned by the screen.
import { useCallback, useEffect, useMemo, useState } from 'react';

import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { errorCodeAndMessage } from '@/lib/backend/errors';
import { toDateOrNull } from '@/lib/time-values';

import type { BlindTestGame, BlindTestQuestion, BlindTestResponse } from '../blindtest';
import {
  type AnswerResult,
  submitAnswerDirect,
  subscribeToAllQuestions,
  subscribeToBlindTestGame,
  subscribeToMyResponses,
} from '../blindtest-service';
import { type PlayQuestion, toPlayQuestions } from './questions';

const isPermissionError = (error: unknown) =>
  errorCodeAndMessage(error).code.replace(/^[a-z]+\//, '') === 'permission-denied';

function logUnlessRefused(what: string, error: unknown) {
  if (!isPermissionError(error)) console.error(`[BlindTest] ${what} subscription error:`, error);
}

/** Loaded state kept per game id, so that a new id reads as loading at once. */
interface Loaded<T> {
  for: string;
  value: T;
}

const END_OF_STEP: Partial<Record<BlindTestGame['status'], 'questionEndsAt' | 'revealEndsAt'>> = {
  playing: 'questionEndsAt',
  tiebreaker_playing: 'questionEndsAt',
  revealing: 'revealEndsAt',
  tiebreaker_revealing: 'revealEndsAt',
};

/** Whole seconds left of the server's current question or reveal; 0 outside them. */
export function serverTimeRemaining(game: BlindTestGame | null, now: number): number {
  const field = game ? END_OF_STEP[game.status] : undefined;
  const ends = field ? toDateOrNull(game?.[field])?.getTime() : undefined;
  return ends === undefined ? 0 : Math.max(0, Math.floor((ends - now) / 1000));
}

export function useBlindTestGame(gameId: string | null | undefined): {
  game: BlindTestGame | null;
  isLoading: boolean;
  timeRemaining: number;
} {
  const { orgId } = useRequiredAuth();
  const [loaded, setLoaded] = useState<Loaded<BlindTestGame | null> | null>(null);
  const [now, setNow] = useState(() => Date.now());

  useEffect(() => {
    if (!gameId) return;
    return subscribeToBlindTestGame(
      orgId,
      gameId,
      (game) => setLoaded({ for: gameId, value: game }),
      (error) => {
        console.error('[BlindTest] Game subscription error:', error);
        setLoaded({ for: gameId, value: null });
      },
    );
  }, [orgId, gameId]);

  const game = gameId && loaded?.for === gameId ? loaded.value : null;
  const timed = game ? END_OF_STEP[game.status] !== undefined : false;
  useEffect(() => {
    if (!timed) return;
    const tick = setInterval(() => setNow(Date.now()), 1000);
    return () => clearInterval(tick);
  }, [timed]);

  return {
    game,
    isLoading: Boolean(gameId) && loaded?.for !== gameId,
    timeRemaining: serverTimeRemaining(game, now),
  };
}

/**
 * The questions of a game in one shape. A live quiz carries its questions in the game
 * document: pass the game when the screen already follows it, else it is followed here.
 */
export function useBlindTestAllQuestions(
  gameId: string | null | undefined,
  game?: BlindTestGame | null,
): { questions: PlayQuestion[]; isLoading: boolean } {
  const { orgId } = useRequiredAuth();
  const [loaded, setLoaded] = useState<Loaded<BlindTestQuestion[]> | null>(null);
  const [ownGame, setOwnGame] = useState<Loaded<BlindTestGame | null> | null>(null);
  const followsGame = game === undefined;

  useEffect(() => {
    if (!gameId) return;
    return subscribeToAllQuestions(
      orgId,
      gameId,
      (questions) => setLoaded({ for: gameId, value: questions }),
      (error) => {
        logUnlessRefused('Questions', error);
        setLoaded({ for: gameId, value: [] });
      },
    );
  }, [orgId, gameId]);

  useEffect(() => {
    if (!gameId || !followsGame) return;
    return subscribeToBlindTestGame(
      orgId,
      gameId,
      (value) => setOwnGame({ for: gameId, value }),
      (error) => {
        console.error('[BlindTest] Game subscription error:', error);
        setOwnGame({ for: gameId, value: null });
      },
    );
  }, [orgId, gameId, followsGame]);

  const current = followsGame ? (ownGame && ownGame.for === gameId ? ownGame.value : null) : game;
  const blind = gameId && loaded?.for === gameId ? loaded.value : null;
  const questions = useMemo(() => toPlayQuestions(current, blind ?? []), [current, blind]);
  const gameLoading = followsGame && ownGame?.for !== gameId;
  const quizKnown = Boolean(current && current.gameType === 'livequiz');
  return {
    questions,
    isLoading: Boolean(gameId) && (gameLoading || (!quizKnown && blind === null)),
  };
}

export function useMyBlindTestResponses(gameId: string | null | undefined): {
  responses: Record<number, BlindTestResponse>;
  getResponseForQuestion: (index: number) => BlindTestResponse | null;
  isLoading: boolean;
} {
  const { orgId, uid } = useRequiredAuth();
  const [loaded, setLoaded] = useState<Loaded<Record<number, BlindTestResponse>> | null>(null);

  useEffect(() => {
    if (!gameId) return;
    return subscribeToMyResponses(
      orgId,
      gameId,
      uid,
      (responses) => setLoaded({ for: gameId, value: responses }),
      (error) => {
        logUnlessRefused('Responses', error);
        setLoaded({ for: gameId, value: {} });
      },
    );
  }, [orgId, uid, gameId]);

  const responses = useMemo(
    () => (gameId && loaded?.for === gameId ? loaded.value : {}),
    [gameId, loaded],
  );
  const getResponseForQuestion = useCallback(
    (index: number) => responses[index] ?? null,
    [responses],
  );
  return {
    responses,
    getResponseForQuestion,
    isLoading: Boolean(gameId) && loaded?.for !== gameId,
  };
}

/** `submitAnswerDirect` bound to the game and the signed-in user, for `useBlindTestPhase`. */
export function useSubmitAnswer(
  gameId: string | null | undefined,
): (questionIndex: number, answerIndex: number, answerText: string) => Promise<AnswerResult> {
  const { orgId, uid } = useRequiredAuth();
  return useCallback(
    (questionIndex, answerIndex, answerText) =>
      gameId
        ? submitAnswerDirect(orgId, gameId, uid, questionIndex, answerIndex, answerText)
        : Promise.resolve({ success: false, error: 'unknown' }),
    [orgId, uid, gameId],
  );
}

/** The time now, refreshed every `intervalMs` (the lobby's countdowns). */
export function useNow(intervalMs = 1000): number {
  const [now, setNow] = useState(() => Date.now());
  useEffect(() => {
    const tick = setInterval(() => setNow(Date.now()), intervalMs);
    return () => clearInterval(tick);
  }, [intervalMs]);
  return now;
}
