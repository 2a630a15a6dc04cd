// The play screen's clock. The player is placed once on the server's current question,
// then every question and reveal runs on a local one-second tick: the server's later
// "playing" and "revealing" updates would otherwise make the clock jump back and forth
// with network delays. Only the sudden death and the end come from the server.
import {
  type Dispatch,
  type MutableRefObject,
  type SetStateAction,
  useCallback,
  useEffect,
  useReducer,
  useRef,
  useState,
} from 'react';

import { toDateOrNull } from '@/lib/time-values';

import {
  type BlindTestGame,
  type BlindTestPlayer,
  type BlindTestResponse,
  TIMED_STATUSES,
  type TimedStatus,
} from '../blindtest';
import type { AnswerResult } from '../blindtest-service';
import {
  COUNTDOWN_SEC,
  type PlayQuestion,
  playQuestionCount,
  questionDuration,
  REVEAL_SEC,
  submitErrorText,
  tiebreakerIntroDuration,
} from './questions';

export type LocalPhase = 'waiting' | TimedStatus | 'finished';

export const ADVANCE_DELAY_MS = 50;
export const GO_PAUSE_MS = 600;
export const WAITING_BAR_STEPS = 30;
export const WAITING_BAR_STEP_MS = 100;

const TIMED = new Set<LocalPhase>(TIMED_STATUSES);

export const isTimedPhase = (phase: LocalPhase) => TIMED.has(phase);
export const isAnswerPhase = (phase: LocalPhase) =>
  phase === 'playing' || phase === 'tiebreaker_playing';

/** Only the tied players answer the sudden-death question; the others watch. */
export function isInSuddenDeath(
  game: Pick<BlindTestGame, 'tiebreakerPlayerIds'> | null | undefined,
  uid: string | null | undefined,
): boolean {
  return Boolean(uid && game?.tiebreakerPlayerIds?.includes(uid));
}

export type Responses = Readonly<Record<number, BlindTestResponse>>;

export interface Placement {
  phase: LocalPhase;
  index: number;
  timer: number;
  selectedAnswer: number | null;
}

const millisOf = (value: unknown): number | null => toDateOrNull(value)?.getTime() ?? null;
const wholeSeconds = (ms: number) => Math.floor(ms / 1000);

function answerOf(responses: Responses, index: number): number | null {
  const answer = responses[index]?.answerIndex;
  return typeof answer === 'number' ? answer : null;
}

const AFTER_QUESTIONS = new Set([
  'tiebreaker_intro',
  'tiebreaker_playing',
  'tiebreaker_revealing',
  'finished',
]);

/**
 * Where a player opening the screen joins the game, or null while the game has not
 * started. `questionsCount` is the number of regular questions.
 */
export function placePlayer(
  game: BlindTestGame,
  questionsCount: number,
  myResponses: Responses,
  myPlayer: Pick<BlindTestPlayer, 'hasLeftGame'> | null | undefined,
  now: number,
): Placement | null {
  const i = game.currentQuestionIndex ?? 0;
  const lastQuestion = Math.max(0, questionsCount - 1);
  if (myPlayer?.hasLeftGame) return { phase: 'waiting', index: i, timer: 0, selectedAnswer: null };
  if (Object.keys(myResponses).length >= questionsCount) {
    return { phase: 'waiting', index: lastQuestion, timer: 0, selectedAnswer: null };
  }
  const countdown: Placement = {
    phase: 'countdown',
    index: 0,
    timer: COUNTDOWN_SEC,
    selectedAnswer: null,
  };
  switch (game.status) {
    case 'countdown':
      return countdown;
    case 'playing': {
      const started = millisOf(game.questionStartedAt);
      const elapsed = started === null ? 0 : Math.max(0, wholeSeconds(now - started));
      if (i === 0 && elapsed === 0) return countdown;
      const left = Math.max(0, questionDuration(game) - elapsed);
      return {
        phase: 'playing',
        index: i,
        timer: Math.max(1, left),
        selectedAnswer: answerOf(myResponses, i),
      };
    }
    case 'revealing': {
      const ends = millisOf(game.revealEndsAt);
      const left = ends === null ? 0 : wholeSeconds(ends - now);
      return {
        phase: 'revealing',
        index: i,
        timer: Math.max(1, left),
        selectedAnswer: answerOf(myResponses, i),
      };
    }
    default:
      // Opening the screen once the regular questions are over: the results wait, from
      // which the sudden death or the end take over (else the screen would stay on "the
      // game starts soon" for good).
      if (AFTER_QUESTIONS.has(game.status)) {
        return { phase: 'waiting', index: lastQuestion, timer: 0, selectedAnswer: null };
      }
      return null;
  }
}

export interface PhaseState {
  phase: LocalPhase;
  index: number;
  timer: number;
}

export interface PhaseChange {
  phase: LocalPhase;
  index?: number;
  timer?: number;
  /** Clears the selected answer and the submit error. */
  clearAnswer?: boolean;
  showResult?: boolean;
  stopAudio?: boolean;
}

/** What the expiry of a timed phase leads to; null when the server decides (the intro). */
export function advanceFrom(
  state: Pick<PhaseState, 'phase' | 'index'>,
  questionsCount: number,
  duration: number,
): PhaseChange | null {
  switch (state.phase) {
    case 'countdown':
      return { phase: 'playing', timer: duration };
    case 'playing':
      return { phase: 'revealing', timer: REVEAL_SEC, showResult: true };
    case 'revealing':
      if (state.index + 1 >= questionsCount) return { phase: 'waiting', showResult: false };
      return {
        phase: 'playing',
        index: state.index + 1,
        timer: duration,
        clearAnswer: true,
        showResult: false,
      };
    case 'tiebreaker_playing':
      return { phase: 'tiebreaker_revealing', timer: REVEAL_SEC, showResult: true };
    case 'tiebreaker_revealing':
      return { phase: 'waiting', showResult: false };
    default:
      return null;
  }
}

/** The server's moves the placed screen follows: the sudden death and the end. */
export function serverChange(game: BlindTestGame): PhaseChange | null {
  switch (game.status) {
    case 'tiebreaker_intro':
      return {
        phase: 'tiebreaker_intro',
        timer: tiebreakerIntroDuration(game),
        showResult: false,
        stopAudio: true,
      };
    case 'tiebreaker_playing': {
      const index = game.tiebreakerQuestionIndex;
      if (index === null || index === undefined) return null;
      return {
        phase: 'tiebreaker_playing',
        index,
        timer: questionDuration(game),
        clearAnswer: true,
        showResult: false,
      };
    }
    case 'finished':
      return { phase: 'finished' };
    default:
      return null;
  }
}

/** Seconds left of the open question by the server's start time, for a page shown again. */
export function secondsLeftNow(game: BlindTestGame, now: number): number | null {
  const started = millisOf(game.questionStartedAt);
  if (started === null) return null;
  return Math.max(0, questionDuration(game) - Math.max(0, wholeSeconds(now - started)));
}

export interface PlayState extends PhaseState {
  selectedAnswer: number | null;
  submitError: string | null;
  showResult: boolean;
  placed: boolean;
}

export const INITIAL_PLAY_STATE: PlayState = {
  phase: 'waiting',
  index: -1,
  timer: 0,
  selectedAnswer: null,
  submitError: null,
  showResult: false,
  placed: false,
};

type Field = 'phase' | 'index' | 'timer' | 'selectedAnswer' | 'submitError' | 'showResult';

export type PlayAction =
  | { type: 'place'; placement: Placement }
  | { type: 'change'; change: PhaseChange }
  | { type: 'tick' }
  | { [K in Field]: { type: 'set'; field: K; value: SetStateAction<PlayState[K]> } }[Field];

export function playReducer(state: PlayState, action: PlayAction): PlayState {
  switch (action.type) {
    case 'place':
      if (state.placed) return state;
      return {
        ...state,
        ...action.placement,
        submitError: null,
        showResult: false,
        placed: true,
      };
    case 'change': {
      const { change } = action;
      return {
        ...state,
        phase: change.phase,
        index: change.index ?? state.index,
        timer: change.timer ?? state.timer,
        showResult: change.showResult ?? state.showResult,
        ...(change.clearAnswer ? { selectedAnswer: null, submitError: null } : {}),
      };
    }
    case 'tick':
      return state.timer > 0 ? { ...state, timer: state.timer - 1 } : state;
    case 'set': {
      const old = state[action.field];
      const value =
        typeof action.value === 'function'
          ? (action.value as (prev: typeof old) => typeof old)(old)
          : action.value;
      return Object.is(value, old) ? state : { ...state, [action.field]: value };
    }
  }
}

export interface BlindTestPhaseInput {
  game: BlindTestGame | null;
  /** The loaded questions (regular and sudden death), in one shape. */
  questions: readonly PlayQuestion[];
  responses: Responses;
  responsesLoading: boolean;
  myPlayer: BlindTestPlayer | null;
  /** Writes an answer (`submitAnswerDirect` bound to the game and the user). */
  submitAnswer?: (
    questionIndex: number,
    answerIndex: number,
    answerText: string,
  ) => Promise<AnswerResult>;
  onStopAudio?: () => void;
  /** The page was shown again during a question: its excerpt starts over. */
  onRestartExcerpt?: (index: number) => void;
  now?: () => number;
}

type Setter<T> = Dispatch<SetStateAction<T>>;

export interface BlindTestPhase {
  localPhase: LocalPhase;
  setLocalPhase: Setter<LocalPhase>;
  localQuestionIndex: number;
  setLocalQuestionIndex: Setter<number>;
  localTimer: number;
  setLocalTimer: Setter<number>;
  /** 0 to 100 while the results are computed. */
  waitingPhaseProgress: number;
  setWaitingPhaseProgress: Setter<number>;
  showResult: boolean;
  setShowResult: Setter<boolean>;
  selectedAnswer: number | null;
  setSelectedAnswer: Setter<number | null>;
  submitError: string | null;
  setSubmitError: Setter<string | null>;
  /** Forgets the answer and its error (a new question). */
  clearAnswer: () => void;
  /** Picks an option of the current question and writes it; later clicks are ignored. */
  answer: (optionIndex: number) => void;
  /** The player was placed (once per visit). */
  gameStartedRef: MutableRefObject<boolean>;
  /** The last question whose excerpt was started; −1 before any. */
  lastPlayedIndexRef: MutableRefObject<number>;
  questionsCount: number;
  questionDuration: number;
  /** The question of the local index, when loaded. */
  currentQuestion: PlayQuestion | null;
}

function useFieldSetter<K extends Field>(dispatch: Dispatch<PlayAction>, field: K) {
  return useCallback(
    (value: SetStateAction<PlayState[K]>) => dispatch({ type: 'set', field, value } as PlayAction),
    [dispatch, field],
  );
}

export function useBlindTestPhase(input: BlindTestPhaseInput): BlindTestPhase {
  const { game, questions, responses, responsesLoading, myPlayer } = input;
  const [state, dispatch] = useReducer(playReducer, INITIAL_PLAY_STATE);
  const [waitingPhaseProgress, setWaitingPhaseProgress] = useState(0);
  const gameStartedRef = useRef(false);
  const lastPlayedIndexRef = useRef(-1);
  const { phase, index, timer, placed } = state;

  const questionsCount = playQuestionCount(game, questions.length);
  const duration = questionDuration(game);

  // Timers, listeners and answer callbacks read these at the moment they run.
  const live = useRef({ input, questionsCount, duration, state });
  const selectedRef = useRef<number | null>(null);
  useEffect(() => {
    live.current = { input, questionsCount, duration, state };
    selectedRef.current = state.selectedAnswer;
    gameStartedRef.current = state.placed;
  });

  const apply = useCallback((change: PhaseChange) => {
    if (change.stopAudio) live.current.input.onStopAudio?.();
    dispatch({ type: 'change', change });
  }, []);

  // ---- Placement, once, as soon as questions and the player's answers are known ----
  const status = game?.status;
  const startedAt = millisOf(game?.questionStartedAt);
  const revealEndsAt = millisOf(game?.revealEndsAt);
  const currentIndex = game?.currentQuestionIndex;
  const hasLeft = Boolean(myPlayer?.hasLeftGame);
  const ready = Boolean(game) && questions.length > 0 && !responsesLoading;
  useEffect(() => {
    const { input: current, questionsCount: count, state: now } = live.current;
    if (now.placed || !ready || !current.game) return;
    const at = (current.now ?? Date.now)();
    const placement = placePlayer(current.game, count, current.responses, current.myPlayer, at);
    if (placement) {
      gameStartedRef.current = true;
      dispatch({ type: 'place', placement });
    }
  }, [ready, status, currentIndex, startedAt, revealEndsAt, questionsCount, responses, hasLeft]);

  // ---- Server moves once placed: sudden death and end, each applied once ----
  const tiebreakerIndex = game?.tiebreakerQuestionIndex;
  const tiebreakerRound = game?.tiebreakerRound;
  const appliedServerMove = useRef<string | null>(null);
  useEffect(() => {
    const current = live.current.input.game;
    if (!placed || !current) return;
    const key = `${current.status}:${current.tiebreakerQuestionIndex ?? ''}:${current.tiebreakerRound ?? ''}`;
    if (appliedServerMove.current === key) return;
    appliedServerMove.current = key;
    const change = serverChange(current);
    if (change) apply(change);
  }, [placed, status, tiebreakerIndex, tiebreakerRound, apply]);

  // A player marked as having left may not answer any more, even when the mark arrives
  // after the placement.
  useEffect(() => {
    if (!placed || !hasLeft) return;
    const { phase: shown } = live.current.state;
    if (shown !== 'finished' && shown !== 'waiting') apply({ phase: 'waiting', showResult: false });
  }, [placed, hasLeft, apply]);

  // ---- One-second tick ----
  useEffect(() => {
    if (!isTimedPhase(phase)) return;
    const tick = setInterval(() => dispatch({ type: 'tick' }), 1000);
    return () => clearInterval(tick);
  }, [phase, index]);

  // ---- Expiry: one advance per phase and index ----
  const advancedFor = useRef<string | null>(null);
  useEffect(() => {
    advancedFor.current = null;
  }, [phase, index]);

  const expired = isTimedPhase(phase) && timer === 0;
  useEffect(() => {
    if (!expired) return;
    const key = `${phase}:${index}`;
    if (advancedFor.current === key) return;
    advancedFor.current = key;
    let done = false;
    let goPause: ReturnType<typeof setTimeout> | undefined;
    const finish = () => {
      done = true;
      const { questionsCount: count, duration: seconds } = live.current;
      const change = advanceFrom({ phase, index }, count, seconds);
      if (change) apply(change);
    };
    const delay = setTimeout(() => {
      if (phase === 'countdown') goPause = setTimeout(finish, GO_PAUSE_MS);
      else finish();
    }, ADVANCE_DELAY_MS);
    return () => {
      clearTimeout(delay);
      clearTimeout(goPause);
      // Cancelled before it happened (the phase moved on, or the effect re-ran): the
      // advance is still owed to this phase and index.
      if (!done && advancedFor.current === key) advancedFor.current = null;
    };
  }, [expired, phase, index, apply]);

  // ---- Waiting bar after the questions ----
  const fillsBar = phase === 'waiting' && index >= 0;
  useEffect(() => {
    if (!fillsBar) return;
    let step = 0;
    const fill = setInterval(() => {
      step += 1;
      setWaitingPhaseProgress((step / WAITING_BAR_STEPS) * 100);
      if (step >= WAITING_BAR_STEPS) clearInterval(fill);
    }, WAITING_BAR_STEP_MS);
    return () => {
      clearInterval(fill);
      setWaitingPhaseProgress(0);
    };
  }, [fillsBar]);

  // ---- The page shown again during a question: its clock and excerpt start over ----
  useEffect(() => {
    const onVisibility = () => {
      if (document.visibilityState !== 'visible') return;
      const { input: current, state: shown } = live.current;
      if (!current.game || !isAnswerPhase(shown.phase)) return;
      const left = secondsLeftNow(current.game, (current.now ?? Date.now)());
      if (left === null) return;
      dispatch({ type: 'set', field: 'timer', value: left });
      current.onRestartExcerpt?.(shown.index);
    };
    document.addEventListener('visibilitychange', onVisibility);
    return () => document.removeEventListener('visibilitychange', onVisibility);
  }, []);

  // ---- Answering ----
  const setSelectedAnswer = useFieldSetter(dispatch, 'selectedAnswer');
  const setSubmitError = useFieldSetter(dispatch, 'submitError');
  const clearAnswer = useCallback(() => {
    selectedRef.current = null;
    setSelectedAnswer(null);
    setSubmitError(null);
  }, [setSelectedAnswer, setSubmitError]);

  const answer = useCallback(
    (optionIndex: number) => {
      const { input: current, state: shown } = live.current;
      const at = shown.index;
      if (!isAnswerPhase(shown.phase) || selectedRef.current !== null) return;
      if (shown.phase === 'tiebreaker_playing') {
        if (!isInSuddenDeath(current.game, current.myPlayer?.uid)) return;
      }
      const question = current.questions.find((q) => q.index === at);
      if (!question || question.options.length === 0) return;
      selectedRef.current = optionIndex;
      setSubmitError(null);
      setSelectedAnswer(optionIndex);
      if (!current.submitAnswer) return;
      // The selection stays whatever the outcome; a refusal that arrives once the
      // question has moved on belongs to no question on screen.
      const refused = (text: string | null) => {
        if (live.current.state.index === at) setSubmitError(text);
      };
      current.submitAnswer(at, optionIndex, question.options[optionIndex] ?? '').then(
        (result) => {
          if (!result.success) refused(submitErrorText(result.error));
        },
        (error: unknown) => {
          console.error('[BlindTest] Answer failed:', error);
          refused(submitErrorText('unknown'));
        },
      );
    },
    [setSelectedAnswer, setSubmitError],
  );

  return {
    localPhase: phase,
    setLocalPhase: useFieldSetter(dispatch, 'phase'),
    localQuestionIndex: index,
    setLocalQuestionIndex: useFieldSetter(dispatch, 'index'),
    localTimer: timer,
    setLocalTimer: useFieldSetter(dispatch, 'timer'),
    waitingPhaseProgress,
    setWaitingPhaseProgress,
    showResult: state.showResult,
    setShowResult: useFieldSetter(dispatch, 'showResult'),
    selectedAnswer: state.selectedAnswer,
    setSelectedAnswer,
    submitError: state.submitError,
    setSubmitError,
    clearAnswer,
    answer,
    gameStartedRef,
    lastPlayedIndexRef,
    questionsCount,
    questionDuration: duration,
    currentQuestion: questions.find((q) => q.index === index) ?? null,
  };
}
