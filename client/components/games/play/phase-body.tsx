import {
  type BlindTestGame,
  type BlindTestResponse,
  gameTheme,
  isQuiz,
  type LeaderboardEntry,
} from '@/lib/games/blindtest';
import type { BlindTestPhase, LocalPhase } from '@/lib/games/play/phase';
import {
  isUrgent,
  judgeAnswer,
  type PlayQuestion,
  resultCard,
  rightOption,
  timerBar,
} from '@/lib/games/play/questions';

import { AnswerOptions } from './answer-options';
import {
  CountdownView,
  TiebreakerIntroView,
  TiebreakerSpectatorView,
  WaitingView,
} from './phase-views';
import { QuestionCard } from './question-card';
import { ResultsView } from './results-view';

const QUESTION_PHASES = new Set<LocalPhase>([
  'playing',
  'revealing',
  'tiebreaker_playing',
  'tiebreaker_revealing',
]);

/**
 * The body of a started game, by local phase: waiting, countdown, a question or its
 * reveal, the sudden death (played, or watched by the others) and the results.
 */
export function PhaseBody({
  game,
  phase,
  uid,
  ownName,
  color,
  top,
  score,
  excerptPlaying,
  getResponse,
  all,
  onLeave,
  onExit,
}: {
  game: BlindTestGame;
  phase: BlindTestPhase;
  uid: string;
  ownName: string;
  color: string;
  top: LeaderboardEntry[];
  score: number;
  excerptPlaying: boolean;
  getResponse: (index: number) => BlindTestResponse | null | undefined;
  /** The full ranking, read once the game is finished. */
  all: { isLoading: boolean; leaderboard: LeaderboardEntry[] };
  onLeave: () => void;
  onExit: () => void;
}) {
  const { localPhase, localQuestionIndex: index, localTimer: timer } = phase;
  const quiz = isQuiz(game);
  const tiebreaker = localPhase.startsWith('tiebreaker');
  const inTiebreaker = (game.tiebreakerPlayerIds ?? []).includes(uid);
  const names = game.tiebreakerPlayerNames ?? [];
  const round = game.tiebreakerRound ?? 1;

  if (localPhase === 'waiting') {
    return (
      <WaitingView
        afterQuestions={index >= 0}
        progress={phase.waitingPhaseProgress}
        color={color}
        onLeave={onLeave}
      />
    );
  }
  if (localPhase === 'countdown') return <CountdownView timer={timer} color={color} />;
  if (localPhase === 'tiebreaker_intro') {
    return <TiebreakerIntroView round={round} names={names} ownName={ownName} timer={timer} />;
  }
  if (QUESTION_PHASES.has(localPhase) && tiebreaker && !inTiebreaker) {
    return <TiebreakerSpectatorView names={names} />;
  }
  if (QUESTION_PHASES.has(localPhase)) {
    const question = phase.currentQuestion;
    const response = getResponse(index);
    const revealing = localPhase === 'revealing' || localPhase === 'tiebreaker_revealing';
    const selected = phase.selectedAnswer;
    const right = rightOption(question, response);
    const bar = timerBar(timer, phase.questionDuration, revealing);
    const leader = top[0];
    const prompt = quiz ? (question?.prompt ?? '') : 'Quel est ce titre ?';
    return (
      <QuestionCard
        heading={
          tiebreaker
            ? `⚔️ MORT SUBITE - Round ${round}`
            : `Question ${index + 1}/${phase.questionsCount}`
        }
        score={score}
        timer={timer}
        duration={phase.questionDuration}
        timerColor={bar.color}
        urgent={bar.pulse}
        glowing={!revealing && isUrgent(timer)}
        leader={
          leader
            ? leader.uid === uid
              ? 'Vous menez !'
              : `${leader.displayName}: ${leader.score} pts`
            : null
        }
        prompt={prompt}
        equalizer={!quiz && excerptPlaying && !revealing}
        color={color}
        reveal={revealing && question ? <RevealDetails question={question} /> : null}
        options={
          <AnswerOptions
            options={question?.options ?? []}
            selected={selected}
            rightIndex={right}
            answerable={!revealing}
            color={color}
            onAnswer={(i) => phase.answer(i)}
          />
        }
        submitError={phase.submitError}
        result={
          revealing && phase.showResult
            ? resultCard(judgeAnswer(selected, question, response), response)
            : null
        }
        onClose={revealing ? onLeave : undefined}
      />
    );
  }
  // Finished (or a game over before this screen could follow it).
  const payouts = game.podiumPayouts;
  return (
    <ResultsView
      ready={!all.isLoading && payouts !== undefined}
      kind={quiz ? 'Quiz Live' : 'Blind Test'}
      theme={gameTheme(game)}
      color={color}
      leaderboard={all.leaderboard}
      payouts={payouts ?? {}}
      uid={uid}
      playerCount={game.playerCount ?? all.leaderboard.length}
      questionCount={phase.questionsCount}
      onClose={onExit}
    />
  );
}

function RevealDetails({ question }: { question: PlayQuestion }) {
  if (question.trackName) {
    return (
      <div className="flex items-center gap-3 text-left">
        {question.artworkUrl && (
          <img src={question.artworkUrl} alt="" className="size-12 rounded-lg object-cover" />
        )}
        <div>
          <p className="font-bold">{question.trackName}</p>
          {question.artist && (
            <p className="text-sm text-slate-500 dark:text-slate-400">{question.artist}</p>
          )}
        </div>
      </div>
    );
  }
  if (question.explanation) {
    return (
      <p className="max-w-xl text-sm text-slate-500 dark:text-slate-400">{question.explanation}</p>
    );
  }
  return null;
}
