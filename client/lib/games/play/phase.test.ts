import { act, renderHook } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { BlindTestGame, BlindTestResponse } from '../blindtest';
import type { AnswerResult } from '../blindtest-service';
import { type BlindTestPhaseInput, placePlayer, type Responses, useBlindTestPhase } from './phase';
import type { PlayQuestion } from './questions';

const NOW = Date.parse('2026-12-16T12:00:00Z');
const ago = (ms: number) => new Date(NOW - ms);

const game = (fields: Partial<BlindTestGame>): BlindTestGame => ({
  id: 'g1',
  status: 'playing',
  config: { questionCount: 5, questionDurationSec: 10 },
  ...fields,
});

const response = (questionIndex: number, answerIndex: number): BlindTestResponse => ({
  id: `${questionIndex}_u1`,
  questionIndex,
  uid: 'u1',
  answer: '',
  answerIndex,
  isCorrect: null,
  pointsAwarded: null,
});

const answered = (...indexes: number[]): Responses =>
  Object.fromEntries(indexes.map((i) => [i, response(i, 1)]));

describe('placePlayer', () => {
  it.each([
    [
      'mid-question 3 keeps the seconds left and the answer given',
      game({ currentQuestionIndex: 2, questionStartedAt: ago(4_200) }),
      answered(0, 1, 2),
      { phase: 'playing', index: 2, timer: 6, selectedAnswer: 1 },
    ],
    [
      'a question already over still leaves one second',
      game({ currentQuestionIndex: 2, questionStartedAt: ago(30_000) }),
      {},
      { phase: 'playing', index: 2, timer: 1, selectedAnswer: null },
    ],
    [
      'the first second of question 1 shows the countdown',
      game({ currentQuestionIndex: 0, questionStartedAt: ago(600) }),
      {},
      { phase: 'countdown', index: 0, timer: 3, selectedAnswer: null },
    ],
    [
      'question 1 under way is joined directly',
      game({ currentQuestionIndex: 0, questionStartedAt: ago(2_000) }),
      {},
      { phase: 'playing', index: 0, timer: 8, selectedAnswer: null },
    ],
    [
      'the server countdown',
      game({ status: 'countdown' }),
      {},
      { phase: 'countdown', index: 0, timer: 3, selectedAnswer: null },
    ],
    [
      'a reveal until its end',
      game({ status: 'revealing', currentQuestionIndex: 1, revealEndsAt: new Date(NOW + 2_500) }),
      answered(1),
      { phase: 'revealing', index: 1, timer: 2, selectedAnswer: 1 },
    ],
    [
      'every question answered waits for the results',
      game({ currentQuestionIndex: 4, questionStartedAt: ago(1_000) }),
      answered(0, 1, 2, 3, 4),
      { phase: 'waiting', index: 4, timer: 0, selectedAnswer: null },
    ],
    [
      'the regular questions over',
      game({ status: 'finished' }),
      answered(0),
      { phase: 'waiting', index: 4, timer: 0, selectedAnswer: null },
    ],
  ])('%s', (_, g, responses, expected) => {
    expect(placePlayer(g, 5, responses, null, NOW)).toEqual(expected);
  });

  it('puts a player who left on the wait and places nothing before the start', () => {
    const playing = game({ currentQuestionIndex: 3, questionStartedAt: ago(2_000) });
    expect(placePlayer(playing, 5, {}, { hasLeftGame: true }, NOW)).toMatchObject({
      phase: 'waiting',
      index: 3,
    });
    expect(placePlayer(game({ status: 'lobby' }), 5, {}, null, NOW)).toBeNull();
  });
});

const questions = (count: number, from = 0): PlayQuestion[] =>
  Array.from({ length: count }, (_, i) => ({
    index: from + i,
    options: ['A', 'B', 'C', 'D'],
    revealed: false,
  }));

function renderPhase(initial: Partial<BlindTestPhaseInput>, strict = false) {
  const base: BlindTestPhaseInput = {
    game: null,
    questions: questions(2),
    responses: {},
    responsesLoading: false,
    myPlayer: null,
    now: () => Date.now(),
    ...initial,
  };
  const trail: string[] = [];
  const view = renderHook((props: BlindTestPhaseInput) => useBlindTestPhase(props), {
    initialProps: base,
    wrapper: strict ? StrictMode : undefined,
  });
  const record = () => {
    const { localPhase, localQuestionIndex } = view.result.current;
    const step = `${localPhase} ${localQuestionIndex}`;
    if (trail[trail.length - 1] !== step) trail.push(step);
  };
  record();
  const advance = (ms: number) => {
    for (let t = 0; t < ms; t += 50) {
      act(() => vi.advanceTimersByTime(Math.min(50, ms - t)));
      record();
    }
  };
  const update = (props: Partial<BlindTestPhaseInput>) => {
    Object.assign(base, props);
    view.rerender({ ...base });
    record();
  };
  return { view, trail, advance, update, state: () => view.result.current };
}

describe('useBlindTestPhase', () => {
  beforeEach(() => {
    vi.useFakeTimers();
    vi.setSystemTime(NOW);
  });
  afterEach(() => vi.useRealTimers());

  it('runs countdown, "GO!", each question and reveal once, then fills the waiting bar', () => {
    const g = game({ status: 'countdown', config: { questionCount: 2, questionDurationSec: 4 } });
    const { trail, advance, state } = renderPhase({ game: g }, true);
    expect(state()).toMatchObject({ localPhase: 'countdown', localTimer: 3 });

    advance(3_000);
    expect(state()).toMatchObject({ localPhase: 'countdown', localTimer: 0 });
    advance(600); // the "GO!" pause lasts 50 + 600 ms
    expect(state().localPhase).toBe('countdown');
    advance(50);
    expect(state()).toMatchObject({ localPhase: 'playing', localQuestionIndex: 0, localTimer: 4 });

    advance(4_050);
    expect(state()).toMatchObject({ localPhase: 'revealing', localTimer: 3, showResult: true });
    advance(3_050);
    expect(state()).toMatchObject({
      localPhase: 'playing',
      localQuestionIndex: 1,
      localTimer: 4,
      showResult: false,
    });
    advance(4_050 + 3_050);
    expect(state().localPhase).toBe('waiting');
    expect(state().waitingPhaseProgress).toBe(0);
    advance(1_500);
    expect(state().waitingPhaseProgress).toBeCloseTo(50);
    advance(1_500);
    expect(state().waitingPhaseProgress).toBe(100);
    advance(10_000);

    expect(trail).toEqual([
      'countdown 0',
      'playing 0',
      'revealing 0',
      'playing 1',
      'revealing 1',
      'waiting 1',
    ]);
  });

  it('joins mid-question with the answer given and ignores the server until the sudden death', () => {
    const stopAudio = vi.fn();
    const g = game({
      currentQuestionIndex: 1,
      questionStartedAt: ago(7_000),
      config: { questionCount: 2, questionDurationSec: 10, tiebreakerIntroDurationSec: 4 },
    });
    const { advance, update, state } = renderPhase({
      game: g,
      responses: answered(1),
      onStopAudio: stopAudio,
    });
    expect(state()).toMatchObject({
      localPhase: 'playing',
      localQuestionIndex: 1,
      localTimer: 3,
      selectedAnswer: 1,
    });
    // The server's reveal does not move the local clock.
    update({ game: { ...g, status: 'revealing', revealEndsAt: new Date(NOW + 3_000) } });
    expect(state()).toMatchObject({ localPhase: 'playing', localTimer: 3 });
    advance(3_050 + 3_050);
    expect(state().localPhase).toBe('waiting');

    update({ game: { ...g, status: 'tiebreaker_intro', tiebreakerRound: 1 } });
    expect(state()).toMatchObject({ localPhase: 'tiebreaker_intro', localTimer: 4 });
    expect(stopAudio).toHaveBeenCalledTimes(1);
    advance(6_000); // the server opens the question, not the local clock
    expect(state()).toMatchObject({ localPhase: 'tiebreaker_intro', localTimer: 0 });

    const tiebreak = {
      ...g,
      status: 'tiebreaker_playing' as const,
      tiebreakerRound: 1,
      tiebreakerQuestionIndex: 2,
    };
    update({ game: tiebreak, questions: questions(3) }); // its question came with the intro
    expect(state()).toMatchObject({
      localPhase: 'tiebreaker_playing',
      localQuestionIndex: 2,
      localTimer: 10,
      selectedAnswer: null,
    });
    act(() => state().answer(1));
    expect(state().selectedAnswer).toBeNull(); // a spectator of the sudden death
    update({
      game: { ...tiebreak, tiebreakerPlayerIds: ['u2', 'u1'] },
      myPlayer: { uid: 'u1' },
    });
    act(() => state().answer(1));
    expect(state()).toMatchObject({ localTimer: 10, selectedAnswer: 1 });
    advance(10_050);
    expect(state()).toMatchObject({
      localPhase: 'tiebreaker_revealing',
      localTimer: 3,
      showResult: true,
    });
    advance(3_050);
    expect(state().localPhase).toBe('waiting');
    // A later snapshot of the same sudden-death question does not open it again.
    update({ game: { ...tiebreak, playerCount: 7 } });
    expect(state().localPhase).toBe('waiting');

    update({ game: { ...g, status: 'finished' } });
    expect(state().localPhase).toBe('finished');
  });

  it('waits for the questions and the answers before placing, then places once', () => {
    const g = game({ currentQuestionIndex: 0, questionStartedAt: ago(3_000) });
    const { update, state, view } = renderPhase({ game: g, questions: [], responsesLoading: true });
    expect(state().localPhase).toBe('waiting');
    update({ questions: questions(5) });
    expect(state().gameStartedRef.current).toBe(false);
    update({ responsesLoading: false });
    expect(state()).toMatchObject({ localPhase: 'playing', localQuestionIndex: 0, localTimer: 7 });
    update({ game: { ...g, currentQuestionIndex: 3, questionStartedAt: ago(1_000) } });
    expect(view.result.current.localQuestionIndex).toBe(0);
    // The mark of having left arrives after the placement: no more answering.
    update({ myPlayer: { uid: 'u1', hasLeftGame: true } });
    expect(state().localPhase).toBe('waiting');
  });

  it('takes one answer per question and shows a refusal only while its question is on', async () => {
    let settle: (r: AnswerResult) => void = () => undefined;
    const submitAnswer = vi.fn(
      () =>
        new Promise<AnswerResult>((resolve) => {
          settle = resolve;
        }),
    );
    const g = game({ currentQuestionIndex: 0, questionStartedAt: ago(8_000) });
    const { state, advance } = renderPhase({
      game: g,
      questions: questions(5),
      submitAnswer,
    });
    act(() => {
      state().answer(2);
      state().answer(3);
    });
    expect(submitAnswer).toHaveBeenCalledExactlyOnceWith(0, 2, 'C');
    await act(async () => settle({ success: false, error: 'too_late' }));
    expect(state()).toMatchObject({
      selectedAnswer: 2,
      submitError: 'Reponse rejetee (temps ecoule)',
    });

    advance(2_050 + 3_050); // next question: answer and error forgotten
    expect(state()).toMatchObject({
      localQuestionIndex: 1,
      selectedAnswer: null,
      submitError: null,
    });
    act(() => state().answer(0));
    advance(10_050 + 3_050);
    await act(async () => settle({ success: false, error: 'network_error' }));
    expect(state()).toMatchObject({ localQuestionIndex: 2, submitError: null });
  });

  it('resynchronises the clock and restarts the excerpt when the page is shown again', () => {
    const restart = vi.fn();
    const g = game({ currentQuestionIndex: 1, questionStartedAt: ago(2_000) });
    const { state } = renderPhase({ game: g, questions: questions(5), onRestartExcerpt: restart });
    expect(state().localTimer).toBe(8);
    // Timers are slowed down in a hidden page: the local clock fell behind.
    act(() => vi.setSystemTime(NOW + 5_000));
    act(() => document.dispatchEvent(new Event('visibilitychange')));
    expect(state().localTimer).toBe(3);
    expect(restart).toHaveBeenCalledWith(1);
  });
});
