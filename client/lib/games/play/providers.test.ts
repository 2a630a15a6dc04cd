import { act, renderHook } from '@testing-library/react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { BlindTestGame, BlindTestQuestion, BlindTestResponse } from '../blindtest';
import {
  subscribeToAllQuestions,
  subscribeToBlindTestGame,
  subscribeToMyResponses,
} from '../blindtest-service';
import { useBlindTestAllQuestions, useMyBlindTestResponses } from './providers';

vi.mock('@/lib/auth/auth-provider', () => ({
  useRequiredAuth: () => ({ orgId: 'o1', uid: 'u1' }),
}));

vi.mock('../blindtest-service', () => ({
  subscribeToAllQuestions: vi.fn(),
  subscribeToBlindTestGame: vi.fn(),
  subscribeToMyResponses: vi.fn(),
  submitAnswerDirect: vi.fn(),
}));

/** Captures each subscription's callbacks so the test delivers values itself. */
function capture<T>(fn: unknown) {
  const feed: { next?: (value: T) => void; fail?: (error: unknown) => void } = {};
  vi.mocked(fn as (...args: unknown[]) => () => void).mockImplementation((...args: unknown[]) => {
    const callbacks = args.filter((a) => typeof a === 'function') as [
      (value: T) => void,
      (error: unknown) => void,
    ];
    [feed.next, feed.fail] = callbacks;
    return () => undefined;
  });
  return feed;
}

describe('play-screen providers', () => {
  beforeEach(() => vi.clearAllMocks());

  it("takes a live quiz's questions from its game document when only the id is given", () => {
    const questions = capture<BlindTestQuestion[]>(subscribeToAllQuestions);
    const game = capture<BlindTestGame | null>(subscribeToBlindTestGame);
    const { result } = renderHook(() => useBlindTestAllQuestions('g1'));
    expect(result.current.isLoading).toBe(true);
    act(() => questions.next?.([]));
    expect(result.current.isLoading).toBe(true);
    act(() =>
      game.next?.({
        id: 'g1',
        status: 'playing',
        gameType: 'livequiz',
        quizQuestions: [{ prompt: 'Capitale ?', choices: ['a', 'b', 'c', 'd'] }],
      }),
    );
    expect(result.current).toMatchObject({
      isLoading: false,
      questions: [{ index: 0, prompt: 'Capitale ?', options: ['a', 'b', 'c', 'd'] }],
    });
  });

  it('ends the loading of answers on a refusal, quietly', () => {
    const responses = capture<Record<number, BlindTestResponse>>(subscribeToMyResponses);
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const { result } = renderHook(() => useMyBlindTestResponses('g1'));
    expect(result.current.isLoading).toBe(true);
    act(() => responses.fail?.({ code: 'permission-denied', message: 'no' }));
    expect(result.current).toMatchObject({ isLoading: false, responses: {} });
    expect(result.current.getResponseForQuestion(0)).toBeNull();
    expect(error).not.toHaveBeenCalled();
    error.mockRestore();
  });
});
