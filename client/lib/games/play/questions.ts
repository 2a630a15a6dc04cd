// The play screen's pure rules: one question shape for both kinds of game, the clock's
// settings, how an answer is judged and shown, the answer errors, the lobby's prize board
// and countdowns, and the timer bar's colours.
import { toDateOrNull } from '@/lib/time-values';

import {
  type BlindTestGame,
  type BlindTestQuestion,
  type BlindTestResponse,
  calculatePrizes,
  entryFee,
  isQuiz,
  minPlayers,
} from '../blindtest';
import type { AnswerError } from '../blindtest-service';

/** A blind-test question or a live-quiz question, as the play screen shows it. */
export interface PlayQuestion {
  index: number;
  /** Live quiz only; a blind test asks "Quel est ce titre ?". */
  prompt?: string;
  options: string[];
  correctOptionIndex?: number;
  explanation?: string;
  revealed: boolean;
  firstCorrectName?: string;
  audioUrl?: string;
  artworkUrl?: string;
  artist?: string;
  trackName?: string;
}

export const DEFAULT_QUESTION_DURATION_SEC = 10;
export const DEFAULT_QUESTION_COUNT = 5;
export const DEFAULT_TIEBREAKER_INTRO_SEC = 5;
export const COUNTDOWN_SEC = 3;
export const REVEAL_SEC = 3;

const validIndex = (value: unknown): number | undefined =>
  typeof value === 'number' && Number.isInteger(value) && value >= 0 ? value : undefined;

/** Both kinds of question in one shape; a quiz takes its questions from the game itself. */
export function toPlayQuestions(
  game: BlindTestGame | null | undefined,
  blindQuestions: readonly BlindTestQuestion[],
): PlayQuestion[] {
  if (game && isQuiz(game)) {
    return (game.quizQuestions ?? []).map((q, position) => {
      const index = validIndex(q.index) ?? position;
      return {
        index,
        prompt: q.prompt,
        options: Array.isArray(q.choices) ? q.choices : [],
        correctOptionIndex:
          validIndex(q.correctIndex) ?? validIndex(game.revealedAnswers?.[String(position)]),
        explanation: q.explanation,
        revealed: q.revealed ?? false,
        firstCorrectName: q.firstCorrectName,
      };
    });
  }
  return blindQuestions.map((q) => ({
    index: q.index,
    options: q.options,
    correctOptionIndex: validIndex(q.correctOptionIndex),
    revealed: q.revealed ?? false,
    firstCorrectName: q.firstCorrectName,
    audioUrl: q.audioUrl,
    artworkUrl: q.artworkUrl,
    artist: q.artistName,
    trackName: q.trackName,
  }));
}

function settings(game: BlindTestGame | null | undefined) {
  if (!game) return undefined;
  return isQuiz(game) ? game.quizConfig : game.config;
}

/** Seconds to answer one question. */
export function questionDuration(game: BlindTestGame | null | undefined): number {
  const sec = settings(game)?.questionDurationSec;
  return typeof sec === 'number' && sec > 0 ? sec : DEFAULT_QUESTION_DURATION_SEC;
}

/** The regular questions of the game: its setting, else those loaded, else 5. */
export function playQuestionCount(
  game: BlindTestGame | null | undefined,
  loadedCount: number,
): number {
  const count = settings(game)?.questionCount;
  if (typeof count === 'number' && count > 0) return count;
  return loadedCount > 0 ? loadedCount : DEFAULT_QUESTION_COUNT;
}

export function tiebreakerIntroDuration(game: BlindTestGame | null | undefined): number {
  const sec = game?.config?.tiebreakerIntroDurationSec;
  return typeof sec === 'number' && sec > 0 ? sec : DEFAULT_TIEBREAKER_INTRO_SEC;
}

// ---- Judging ----

export type Judgement = 'right' | 'wrong' | 'pending' | 'none';

/** The right option: the question's once revealed, else what the server put on the response. */
export function rightOption(
  question: Pick<PlayQuestion, 'correctOptionIndex'> | null | undefined,
  response: Pick<BlindTestResponse, 'correctOptionIndex'> | null | undefined,
): number | undefined {
  return validIndex(question?.correctOptionIndex) ?? validIndex(response?.correctOptionIndex);
}

/**
 * How the player's answer stands. The local comparison wins as soon as the right option
 * is known, so the result shows before the server has judged the response.
 */
export function judgeAnswer(
  selected: number | null | undefined,
  question: Pick<PlayQuestion, 'correctOptionIndex'> | null | undefined,
  response: BlindTestResponse | null | undefined,
): Judgement {
  const chosen = selected ?? response?.answerIndex;
  if (chosen === undefined || chosen === null) return 'none';
  const right = rightOption(question, response);
  if (right !== undefined) return chosen === right ? 'right' : 'wrong';
  if (!response || response.isCorrect === null || response.isCorrect === undefined) {
    return 'pending';
  }
  return response.isCorrect ? 'right' : 'wrong';
}

export type OptionLook = 'right' | 'wrong' | 'dimmed' | 'selected' | 'idle';

/** One option's look: marked only once an answer is chosen and the right option is known. */
export function optionLook(
  option: number,
  selected: number | null | undefined,
  right: number | undefined,
): OptionLook {
  if (selected === null || selected === undefined) return 'idle';
  if (right === undefined) return option === selected ? 'selected' : 'idle';
  if (option === right) return 'right';
  if (option === selected) return 'wrong';
  return 'dimmed';
}

export interface ResultCard {
  symbol: string;
  title: string;
  subtitle: string;
  color: string;
}

// A wrong answer costs 50 points on the server; the card says so until the points arrive.
const WRONG_ANSWER_POINTS = -50;

export function resultCard(
  judgement: Judgement,
  response: Pick<BlindTestResponse, 'pointsAwarded'> | null | undefined,
): ResultCard {
  const points = response?.pointsAwarded;
  const known = typeof points === 'number';
  switch (judgement) {
    case 'none':
      return {
        symbol: '⏱️',
        title: 'Temps ecoulé !',
        subtitle: 'Pas de réponse',
        color: '#9CA3AF',
      };
    case 'right':
      return {
        symbol: '✓',
        title: `+${known ? points : 0} pts`,
        subtitle: 'Bien joué !',
        color: '#22C55E',
      };
    case 'wrong':
      return {
        symbol: '✗',
        title: `${known ? points : WRONG_ANSWER_POINTS} pts`,
        subtitle: 'Dommage !',
        color: '#EF4444',
      };
    case 'pending':
      return {
        symbol: '...',
        title: 'En attente',
        subtitle: 'Calcul en cours...',
        color: '#6366F1',
      };
  }
}

/** The text shown under the options after a refused answer; none for a duplicate. */
export function submitErrorText(error: AnswerError): string | null {
  switch (error) {
    case 'already_answered':
      return null;
    case 'too_late':
      return 'Reponse rejetee (temps ecoule)';
    case 'network_error':
      return 'Probleme reseau';
    default:
      return 'Erreur de synchronisation';
  }
}

// ---- Timer bar ----

export interface TimerBarLook {
  /** 0 to 1. */
  fraction: number;
  color: string;
  pulse: boolean;
}

export function timerBar(timeLeft: number, duration: number, revealing: boolean): TimerBarLook {
  const fraction = duration > 0 ? Math.min(1, Math.max(0, timeLeft / duration)) : 0;
  if (revealing) return { fraction, color: '#6366F1', pulse: false };
  if (fraction > 0.5) return { fraction, color: '#22C55E', pulse: false };
  if (fraction > 0.25) return { fraction, color: '#EAB308', pulse: false };
  return { fraction, color: '#EF4444', pulse: true };
}

/** The question card glows red in the last three seconds of an open question. */
export const isUrgent = (timeLeft: number) => timeLeft <= 3;

/** The waiting bar's width in percent: never thinner than 5 % so that it shows. */
export const waitingBarPercent = (progress: number) => Math.min(100, Math.max(5, progress));

// ---- Lobby ----

/** Players shown: the largest of the game's count, the lobby list and the live top 10. */
export function displayedPlayerCount(
  game: Pick<BlindTestGame, 'playerCount'> | null | undefined,
  lobbyCount: number,
  top10Count: number,
): number {
  return Math.max(game?.playerCount ?? 0, lobbyCount, top10Count);
}

export interface PrizeBar {
  label: '1er' | '2e' | '3e';
  color: string;
  amount: number;
  amountText: string;
  /** Bar width in percent, 8 to 100. */
  widthPercent: number;
}

export interface PrizeBoard {
  fee: number;
  pot: number;
  bars: PrizeBar[];
  footer: string;
}

const PODIUM = [
  { label: '1er', color: '#F59E0B' },
  { label: '2e', color: '#9CA3AF' },
  { label: '3e', color: '#CD7F32' },
] as const;

const barWidth = (prize: number, scale: number) =>
  scale > 0 ? Math.min(100, Math.max(8, (prize / scale) * 100)) : 8;

/**
 * The lobby's podium: the prizes as they stand (never below the automatic-start minimum),
 * drawn against the first prize for twice as many players so that the bars can grow.
 */
export function prizeBoard(
  game: BlindTestGame,
  lobbyCount: number,
  top10Count: number,
): PrizeBoard {
  const fee = entryFee(game);
  const min = minPlayers(game);
  const players = displayedPlayerCount(game, lobbyCount, top10Count);
  const prizes = calculatePrizes(Math.max(players, min), fee);
  const scale = calculatePrizes(Math.max(2 * players, 2 * min), fee).first;
  const amounts = [prizes.first, prizes.second, prizes.third];
  return {
    fee,
    pot: prizes.pot,
    bars: PODIUM.map((p, i) => ({
      ...p,
      amount: amounts[i],
      amountText: `${amounts[i]} ɱ`,
      widthPercent: barWidth(amounts[i], scale),
    })),
    footer: `Mise ${fee} ɱ · Cagnotte ${prizes.pot} ɱ · Chaque joueur supplémentaire augmente les gains`,
  };
}

/** "{m}:{ss}" until the time (0:00 once past), "--:--" without one. */
export function formatCountdown(target: unknown, now: number): string {
  const at = toDateOrNull(target);
  if (!at) return '--:--';
  const seconds = Math.max(0, Math.floor((at.getTime() - now) / 1000));
  return `${Math.floor(seconds / 60)}:${String(seconds % 60).padStart(2, '0')}`;
}

export const CANCELLATION_GRACE_MS = 5 * 60 * 1000;

export type LobbyClock =
  { kind: 'start'; text: string } | { kind: 'cancel'; text: string } | { kind: 'imminent' };

/**
 * What the lobby counts down to: the start while it is ahead, then the cancellation of a
 * lobby short of players, else the start is imminent.
 */
export function lobbyClock(game: BlindTestGame, players: number, now: number): LobbyClock {
  const at = toDateOrNull(game.scheduledAt)?.getTime();
  if (at !== undefined && at > now) return { kind: 'start', text: formatCountdown(at, now) };
  const cancelAt = at === undefined ? undefined : at + CANCELLATION_GRACE_MS;
  if (players < minPlayers(game) && cancelAt !== undefined && now < cancelAt) {
    return { kind: 'cancel', text: formatCountdown(cancelAt, now) };
  }
  return { kind: 'imminent' };
}
