import { describe, expect, it, vi } from 'vitest';

import {
  type BlindTestGame,
  calculatePrizes,
  filterUpcomingGames,
  formatTimeLeft,
  formatTimeUntil,
  rankPlayers,
  recurrenceLabel,
  themeLabel,
} from './blindtest';
import { submitAnswerDirect } from './blindtest-service';
import { checkSchedule, defaultScheduleFields } from './scheduling';

describe('calculatePrizes', () => {
  it.each([
    [2, 20, { pot: 40, first: 14, second: 8, third: 6 }],
    [8, 20, { pot: 160, first: 56, second: 33, third: 23 }],
    [9, 20, { pot: 180, first: 62, second: 37, third: 26 }],
    [17, 20, { pot: 340, first: 118, second: 71, third: 48 }],
    [0, 20, { pot: 0, first: 0, second: 0, third: 0 }],
  ])('%i players at %i ɱ', (players, fee, expected) => {
    expect(calculatePrizes(players, fee)).toEqual(expected);
  });
});

describe('filterUpcomingGames', () => {
  const now = new Date('2026-12-16T12:00:00Z');
  const at = (minutes: number) => new Date(now.getTime() + minutes * 60_000);
  const game = (id: string, status: string, minutes: number) =>
    ({ id, status, scheduledAt: at(minutes) }) as BlindTestGame;

  it('drops stale scheduled games but keeps live ones, and hides drafts from members', () => {
    const games = [
      game('late', 'scheduled', -11),
      game('grace', 'scheduled', -9),
      game('lobby', 'lobby', -60),
      game('playing', 'playing', -30),
      game('draft', 'draft', 30),
      game('generating', 'generating', 30),
      game('cancelled', 'cancelled', 30),
    ];
    expect(filterUpcomingGames(games, false, now).map((g) => g.id)).toEqual([
      'grace',
      'lobby',
      'playing',
    ]);
    expect(filterUpcomingGames(games, true, now).map((g) => g.id)).toEqual([
      'grace',
      'lobby',
      'playing',
      'draft',
      'generating',
    ]);
    const undated = { id: 'undated', status: 'scheduled' } as BlindTestGame;
    expect(filterUpcomingGames([undated], true, now)).toEqual([]);
  });
});

describe('time labels', () => {
  const now = new Date('2026-12-16T12:00:00Z');
  const later = (minutes: number) => new Date(now.getTime() + minutes * 60_000);
  it.each([
    [27 * 60, '1j 3h', 'Dans 1j 3h'],
    [45, '45 min', 'Dans 45 min'],
    [120, '2h', 'Dans 2h'],
    [185, '3h05', 'Dans 3h05'],
    [-1, '', ''],
  ])('%i minutes ahead', (minutes, card, page) => {
    expect(formatTimeLeft(later(minutes), now)).toBe(card);
    expect(formatTimeUntil(later(minutes), now)).toBe(page);
  });

  it('names the weekly slot of an autopilot game', () => {
    expect(recurrenceLabel(new Date(2026, 11, 17, 12, 30))).toBe('Tous les jeudis à 12h30');
    expect(recurrenceLabel(new Date(2026, 11, 14, 9, 0))).toBe('Tous les lundis à 09h');
  });

  it('shows an unknown theme id unchanged', () => {
    expect(themeLabel('80s')).toBe('Années 80');
    expect(themeLabel('jazz')).toBe('jazz');
  });
});

describe('rankPlayers', () => {
  it('orders equal scores by server rank, then éclairs, then right answers', () => {
    const board = rankPlayers([
      { uid: 'a', score: 300, correctAnswers: 3 },
      { uid: 'b', score: 300, fastestCorrect: 1, correctAnswers: 2 },
      { uid: 'c', score: 500 },
      { uid: 'd', score: 300, correctAnswers: 4 },
    ]);
    expect(board.map((e) => [e.uid, e.rank])).toEqual([
      ['c', 1],
      ['b', 2],
      ['d', 3],
      ['a', 4],
    ]);
    const tied = rankPlayers([
      { uid: 'x', score: 600, rank: 2, fastestCorrect: 3 },
      { uid: 'y', score: 600, rank: 1, fastestCorrect: 1 },
    ]);
    expect(tied.map((e) => e.uid)).toEqual(['y', 'x']);
  });
});

describe('submitAnswerDirect', () => {
  const refusal = (message: string) =>
    Object.assign(new Error(message), { code: 'permission-denied' });
  const offline = () => Object.assign(new Error('fetch failed'), { code: 'unavailable' });
  const run = (failures: Error[]) => {
    const write = vi.fn(async () => {
      const next = failures.shift();
      if (next) throw next;
    });
    const wait = vi.fn(async (_ms: number) => {});
    const result = submitAnswerDirect('o1', 'g1', 'u1', 2, 1, 'B', {
      write,
      wait,
      serverTimestamp: () => 'now',
      now: () => 1,
    });
    return { result, write, wait };
  };

  it('writes the response under its id', async () => {
    const { result, write } = run([]);
    expect(await result).toEqual({ success: true });
    expect(write).toHaveBeenCalledWith(
      'orgs/o1/addons/blindtest/games/g1/responses/2_u1',
      expect.objectContaining({ id: '2_u1', answerIndex: 1, answer: 'B', processed: false }),
    );
  });

  it('stops at "already" and "time", retries other refusals 10 times 500 ms apart', async () => {
    expect(await run([refusal('already answered')]).result).toEqual({
      success: false,
      error: 'already_answered',
    });
    expect(await run([refusal('time is up')]).result).toEqual({
      success: false,
      error: 'too_late',
    });
    const race = run(Array.from({ length: 11 }, () => refusal('question not open')));
    expect(await race.result).toEqual({ success: false, error: 'too_late' });
    expect(race.write).toHaveBeenCalledTimes(11);
    expect(race.wait.mock.calls.every(([ms]) => ms === 500)).toBe(true);
  });

  it('retries network failures twice, apart from permission retries', async () => {
    expect(await run([offline(), offline()]).result).toEqual({ success: true });
    expect(await run([offline(), offline(), offline()]).result).toEqual({
      success: false,
      error: 'network_error',
    });
    const mixed = run([refusal('not open'), offline(), refusal('not open'), offline()]);
    expect(await mixed.result).toEqual({ success: true });
    expect(await run([new Error('boom')]).result).toEqual({ success: false, error: 'unknown' });
  });
});

describe('checkSchedule', () => {
  const now = new Date(2026, 11, 16, 12, 0, 0);
  it.each([
    ['', '12:30', 'Veuillez choisir une date et une heure.'],
    ['2026-12-16', '', 'Veuillez choisir une date et une heure.'],
    ['2026-12-16', '12:00', 'La date doit être dans au moins 1 minute.'],
    ['2026-12-16', '12:01', 'La date doit être dans au moins 1 minute.'],
  ])('refuses %s %s', (date, time, error) => {
    expect(checkSchedule(date, time, now)).toEqual({ error });
  });
  it('accepts a moment two minutes ahead and defaults to one hour ahead', () => {
    expect(checkSchedule('2026-12-16', '12:02', now)).toEqual({
      at: new Date(2026, 11, 16, 12, 2),
    });
    expect(defaultScheduleFields(now)).toEqual({ date: '2026-12-16', time: '13:00' });
  });
});
