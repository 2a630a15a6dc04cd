import { describe, expect, it } from 'vitest';

import type { BlindTestGame, BlindTestResponse } from '../blindtest';
import {
  formatCountdown,
  judgeAnswer,
  lobbyClock,
  optionLook,
  playQuestionCount,
  prizeBoard,
  questionDuration,
  resultCard,
  submitErrorText,
  timerBar,
  toPlayQuestions,
} from './questions';

const response = (fields: Partial<BlindTestResponse>): BlindTestResponse => ({
  id: '0_u1',
  questionIndex: 0,
  uid: 'u1',
  answer: 'B',
  answerIndex: 1,
  isCorrect: null,
  pointsAwarded: null,
  ...fields,
});

describe('judging and the result card', () => {
  it.each([
    ['no answer', null, undefined, null, 'none', '⏱️ Temps ecoulé !'],
    ['right, before the points', 1, 1, null, 'right', '✓ +0 pts'],
    ['wrong, before the points', 2, 1, null, 'wrong', '✗ -50 pts'],
    ['wrong, points arrived', 2, 1, response({ pointsAwarded: -50 }), 'wrong', '✗ -50 pts'],
    ['right, points arrived', 1, 1, response({ pointsAwarded: 180 }), 'right', '✓ +180 pts'],
    [
      'right option only on the response',
      1,
      undefined,
      response({ correctOptionIndex: 3 }),
      'wrong',
      '✗ -50 pts',
    ],
    ['not yet judged', 1, undefined, response({}), 'pending', '... En attente'],
    ['judged by the server', 1, undefined, response({ isCorrect: true }), 'right', '✓ +0 pts'],
    ['answer known from the response only', null, 1, response({}), 'right', '✓ +0 pts'],
  ])('%s', (_, selected, correct, resp, judgement, card) => {
    const got = judgeAnswer(selected, { correctOptionIndex: correct }, resp);
    expect(got).toBe(judgement);
    const { symbol, title } = resultCard(got, resp);
    expect(`${symbol} ${title}`).toBe(card);
  });

  it('marks the options only once an answer and the right option are known', () => {
    const looks = (selected: number | null, right?: number) =>
      [0, 1, 2, 3].map((o) => optionLook(o, selected, right));
    expect(looks(null, 1)).toEqual(['idle', 'idle', 'idle', 'idle']);
    expect(looks(2)).toEqual(['idle', 'idle', 'selected', 'idle']);
    expect(looks(2, 1)).toEqual(['dimmed', 'right', 'wrong', 'dimmed']);
    expect(looks(1, 1)).toEqual(['dimmed', 'right', 'dimmed', 'dimmed']);
  });

  it.each([
    ['already_answered', null],
    ['too_late', 'Reponse rejetee (temps ecoule)'],
    ['network_error', 'Probleme reseau'],
    ['unknown', 'Erreur de synchronisation'],
  ] as const)('refusal %s', (error, text) => {
    expect(submitErrorText(error)).toBe(text);
  });
});

describe('questions of both kinds', () => {
  it('maps a quiz, taking a missing right option from the revealed answers', () => {
    const quiz = {
      id: 'q',
      status: 'playing',
      gameType: 'livequiz',
      quizConfig: { questionDurationSec: 15 },
      revealedAnswers: { '1': 2 },
      quizQuestions: [
        { prompt: 'Capitale ?', choices: ['a', 'b', 'c', 'd'], correctIndex: 0 },
        { prompt: 'Fleuve ?', choices: ['e', 'f', 'g', 'h'], explanation: 'Parce que.' },
      ],
    } as BlindTestGame;
    expect(toPlayQuestions(quiz, [])).toEqual([
      expect.objectContaining({ index: 0, prompt: 'Capitale ?', correctOptionIndex: 0 }),
      expect.objectContaining({ index: 1, correctOptionIndex: 2, explanation: 'Parce que.' }),
    ]);
    expect(questionDuration(quiz)).toBe(15);
    expect(playQuestionCount(quiz, 2)).toBe(2);
    expect(playQuestionCount({ id: 'b', status: 'playing' }, 0)).toBe(5);
  });

  it('maps a blind-test question with its track', () => {
    const [q] = toPlayQuestions({ id: 'b', status: 'playing' }, [
      {
        index: 4,
        options: ['w', 'x', 'y', 'z'],
        audioUrl: '/a.mp3',
        artistName: 'Artiste',
        trackName: 'Titre',
      },
    ]);
    expect(q).toMatchObject({ index: 4, audioUrl: '/a.mp3', artist: 'Artiste', revealed: false });
    expect(q.correctOptionIndex).toBeUndefined();
  });
});

describe('prizeBoard', () => {
  const g = (fields: Partial<BlindTestGame>) =>
    ({ id: 'g', status: 'lobby', ...fields }) as BlindTestGame;

  it.each([
    // players below the minimum: prizes for 6 at 20, scale = first prize for 12 (84)
    ['short lobby', g({ playerCount: 2 }), 0, 0, [42, 25, 17], [50, 29.76, 20.24], 120],
    // the largest count wins: 9 lobby players, scale = first prize for 18 (125)
    ['lobby list ahead', g({ playerCount: 3 }), 9, 4, [62, 37, 26], [49.6, 29.6, 20.8], 180],
    // a quiz fee, minimum 8
    [
      'quiz fee',
      g({ quizConfig: { entryFee: 50 }, minPlayersForAutoStart: 8 }),
      0,
      0,
      [140, 84, 56],
      [50, 30, 20],
      400,
    ],
    // a free game: every bar at its floor
    ['free game', g({ quizConfig: { entryFee: 0 } }), 3, 0, [0, 0, 0], [8, 8, 8], 0],
  ])('%s', (_, game, lobby, top, amounts, widths, pot) => {
    const board = prizeBoard(game, lobby, top);
    expect(board.bars.map((b) => b.amount)).toEqual(amounts);
    board.bars.forEach((b, i) => expect(b.widthPercent).toBeCloseTo(widths[i], 1));
    expect(board.pot).toBe(pot);
  });

  it('labels the podium and states the stakes', () => {
    const board = prizeBoard(g({ playerCount: 8 }), 0, 0);
    expect(board.bars.map((b) => `${b.label} ${b.color} ${b.amountText}`)).toEqual([
      '1er #F59E0B 56 ɱ',
      '2e #9CA3AF 33 ɱ',
      '3e #CD7F32 23 ɱ',
    ]);
    expect(board.footer).toBe(
      'Mise 20 ɱ · Cagnotte 160 ɱ · Chaque joueur supplémentaire augmente les gains',
    );
  });
});

describe('clocks', () => {
  const now = Date.parse('2026-12-16T12:00:00Z');

  it.each([
    [new Date(now + 125_400), '2:05'],
    [new Date(now + 9_000), '0:09'],
    [new Date(now - 1_000), '0:00'],
    [undefined, '--:--'],
  ])('countdown to %s', (at, text) => {
    expect(formatCountdown(at, now)).toBe(text);
  });

  it('counts the lobby down to the start, then to the cancellation of a short lobby', () => {
    const lobby = (minutes: number) =>
      ({
        id: 'g',
        status: 'lobby',
        scheduledAt: new Date(now + minutes * 60_000),
      }) as BlindTestGame;
    expect(lobbyClock(lobby(2), 1, now)).toEqual({ kind: 'start', text: '2:00' });
    expect(lobbyClock(lobby(-1), 3, now)).toEqual({ kind: 'cancel', text: '4:00' });
    expect(lobbyClock(lobby(-1), 6, now)).toEqual({ kind: 'imminent' });
    expect(lobbyClock(lobby(-6), 3, now)).toEqual({ kind: 'imminent' });
  });

  it.each([
    [10, false, '#22C55E', false],
    [5, false, '#EAB308', false],
    [3, false, '#EAB308', false],
    [2, false, '#EF4444', true],
    [2, true, '#6366F1', false],
  ])('timer bar at %is (reveal %s)', (left, revealing, color, pulse) => {
    expect(timerBar(left, 10, revealing)).toMatchObject({ color, pulse });
  });
});
