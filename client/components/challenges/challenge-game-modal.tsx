import { Check, Music, X } from 'lucide-react';
import { useCallback, useEffect, useRef, useState } from 'react';

import { Avatar } from '@/components/ui/avatar';
import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import { Spinner } from '@/components/ui/spinner';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  BLINDTEST_CHALLENGE_COLOR,
  CHALLENGE_COLORS,
  CHALLENGE_CONSTANTS,
  type ChallengeAnswer,
  type ChallengeOutcome,
  type ChallengeStats,
  formatDuelTime,
  GAME_TYPE_LABELS,
  getChallengeErrorMessage,
  isMyWin,
  type SubmitResult,
  themeLabel,
} from '@/lib/challenges/challenges';
import {
  answerChallengeQuestion,
  challengeErrorCode,
  submitChallengeAnswers,
} from '@/lib/challenges/challenges-service';
import { useChallenge } from '@/lib/challenges/hooks';
import { useBlindTestAudio } from '@/lib/games/play/audio';
import { useOrgUsers } from '@/lib/org/members-hooks';

const { ENTRY_FEE, WINNER_REWARD, POINTS_PER_CORRECT, QUESTION_DURATION_SEC } = CHALLENGE_CONSTANTS;
const FEEDBACK_MS = 1200;
const LETTERS = ['A', 'B', 'C', 'D'];

type Phase = 'loading' | 'countdown' | 'playing' | 'feedback' | 'submitting' | 'result' | 'error';

interface Feedback {
  chosen: number;
  correct: number | null; // null when the correction could not be fetched
}

/** The full-screen duel: countdown, ten-second questions, then the result. */
export function ChallengeGameModal({
  challengeId,
  onClose,
}: {
  challengeId: string;
  onClose: () => void;
}) {
  const { orgId, user } = useRequiredAuth();
  const { users } = useOrgUsers();
  const { challenge, isLoading, isCreator, myStats, theirStats, otherUid, canPlay } =
    useChallenge(challengeId);
  const [phase, setPhase] = useState<Phase>('loading');
  const [countdown, setCountdown] = useState(3);
  const [index, setIndex] = useState(0);
  const [clock, setClock] = useState<number>(QUESTION_DURATION_SEC);
  const [points, setPoints] = useState(0);
  const [feedback, setFeedback] = useState<Feedback | null>(null);
  const [result, setResult] = useState<SubmitResult | null>(null);
  const [error, setError] = useState<string | null>(null);
  const answers = useRef<ChallengeAnswer[]>([]);
  const startedAt = useRef(0);
  const answering = useRef(false);

  const blind = challenge?.gameType === 'blindtest';
  const color = blind ? BLINDTEST_CHALLENGE_COLOR : CHALLENGE_COLORS.primary;
  const questions = challenge?.questions ?? [];
  const total = questions.length;
  // Tracks are numbered by their question's position, which is what `play` is given.
  const audio = useBlindTestAudio({
    questions:
      blind && phase !== 'result'
        ? questions.map((q, i) => ({ index: i, audioUrl: q.audioUrl }))
        : [],
  });
  const { play: playExcerpt, stop: stopExcerpts } = audio;
  const otherName = users[otherUid]?.displayName || 'Adversaire';
  const otherPhoto = users[otherUid]?.photoURL ?? null;

  // Entering: play if the duel is still open to this player, else show where it stands.
  // Decided once, while rendering, as soon as the duel has loaded.
  if (phase === 'loading' && !isLoading) {
    if (!challenge) {
      setError(getChallengeErrorMessage('CHALLENGE_NOT_FOUND'));
      setPhase('error');
    } else if (!canPlay) {
      setPhase('result');
    } else if (!isCreator && (user.vodeRevus ?? 0) < ENTRY_FEE) {
      // The opponent stakes the fee with their answers: say so before they play.
      setError(getChallengeErrorMessage('CHALLENGE_INSUFFICIENT_BALANCE'));
      setPhase('error');
    } else {
      setPhase('countdown');
    }
  }

  const startQuestion = useCallback(
    (i: number) => {
      setIndex(i);
      setClock(QUESTION_DURATION_SEC);
      setFeedback(null);
      answering.current = false;
      startedAt.current = performance.now();
      if (blind) playExcerpt(i);
      setPhase('playing');
    },
    [blind, playExcerpt],
  );

  useEffect(() => {
    if (phase !== 'countdown') return;
    if (countdown > 0) {
      const t = setTimeout(() => setCountdown((c) => c - 1), 1000);
      return () => clearTimeout(t);
    }
    if (blind && audio.isPreloading) return; // waits for the excerpts
    const t = setTimeout(() => startQuestion(0), 0);
    return () => clearTimeout(t);
  }, [phase, countdown, blind, audio.isPreloading, startQuestion]);

  const submit = useCallback(async () => {
    stopExcerpts();
    setPhase('submitting');
    try {
      setResult(await submitChallengeAnswers(orgId, challengeId, answers.current));
      setPhase('result');
    } catch (e) {
      const code = challengeErrorCode(e);
      setError(
        code.startsWith('CHALLENGE_')
          ? getChallengeErrorMessage(code)
          : code || 'Erreur lors de la soumission',
      );
      setPhase('error');
    }
  }, [stopExcerpts, orgId, challengeId]);

  const answer = useCallback(
    async (choice: number) => {
      if (answering.current) return;
      answering.current = true;
      const timeMs = Math.round(performance.now() - startedAt.current);
      const entry = { questionIndex: index, answerIndex: choice, timeMs };
      answers.current.push(entry);
      setFeedback({ chosen: choice, correct: null });
      setPhase('feedback');
      // A question answered before (the duel closed and reopened) keeps its first
      // answer on the server: show that one.
      let shown = { chosen: choice, correct: null as number | null };
      try {
        const judged = await answerChallengeQuestion(orgId, challengeId, entry);
        shown = { chosen: judged.answerIndex, correct: judged.correctIndex };
        if (judged.isCorrect) setPoints((p) => p + POINTS_PER_CORRECT);
      } catch (e) {
        console.error('[Challenges] correction unavailable:', e);
      }
      setFeedback(shown);
      setTimeout(() => {
        if (index + 1 < total) startQuestion(index + 1);
        else void submit();
      }, FEEDBACK_MS);
    },
    [index, total, orgId, challengeId, startQuestion, submit],
  );

  useEffect(() => {
    if (phase !== 'playing') return;
    const t = setTimeout(() => {
      if (clock <= 1) void answer(-1);
      else setClock((c) => c - 1);
    }, 1000);
    return () => clearTimeout(t);
  }, [phase, clock, answer]);

  const close = useCallback(() => {
    stopExcerpts();
    onClose();
  }, [stopExcerpts, onClose]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.key === 'Escape' && phase !== 'playing' && phase !== 'feedback') close();
    };
    window.addEventListener('keydown', onKey);
    return () => window.removeEventListener('keydown', onKey);
  }, [phase, close]);

  const outcome: ChallengeOutcome | null =
    (result?.resolved ? result.outcome : null) ??
    (challenge?.status === 'completed' || challenge?.status === 'expired'
      ? (challenge.outcome ?? null)
      : null);
  const decided = !!result?.resolved || challenge?.status === 'completed' || !!outcome;
  const mine: ChallengeStats | null = result?.stats ?? myStats;
  const question = questions[index];

  return (
    <div
      role="dialog"
      aria-modal="true"
      aria-label="Défi 1v1"
      className="fixed inset-0 z-50 flex bg-slate-950/70 backdrop-blur-sm"
    >
      <div className="m-auto flex h-[min(640px,100vh)] w-[min(1040px,100vw)] overflow-hidden rounded-[28px] border border-slate-200 bg-white shadow-2xl dark:border-night-line dark:bg-night-raised">
        {/* Left: the duel at a glance */}
        <aside
          className="flex w-72 shrink-0 flex-col gap-5 p-6 text-white"
          style={{
            background: `linear-gradient(160deg, ${color}, ${blind ? '#9A3412' : CHALLENGE_COLORS.secondary})`,
          }}
        >
          <div>
            <p className="text-xs font-bold tracking-wider uppercase opacity-80">
              {challenge ? GAME_TYPE_LABELS[challenge.gameType] : ''} — Défi 1v1
            </p>
            <p className="mt-1 text-lg font-extrabold">
              {challenge ? themeLabel(challenge.gameType, challenge.theme) : ''}
            </p>
          </div>
          <div className="flex flex-col gap-3">
            {[
              {
                name: 'Vous',
                photo: user.photoURL ?? null,
                initialOf: user.displayName,
                pts: phase === 'result' ? (mine?.score ?? null) : points,
              },
              {
                name: otherName,
                photo: otherPhoto,
                initialOf: otherName,
                pts: theirStats?.score ?? null,
              },
            ].map((p) => (
              <div key={p.name} className="flex items-center gap-3 rounded-2xl bg-white/15 p-3">
                <Avatar name={p.initialOf} photoURL={p.photo} className="size-10 text-sm" />
                <span className="flex-1 truncate font-semibold">{p.name}</span>
                <span className="font-extrabold tabular-nums">
                  {p.pts ?? '—'} <span className="text-xs font-semibold opacity-80">pts</span>
                </span>
              </div>
            ))}
          </div>
          {(phase === 'playing' || phase === 'feedback') && (
            <div className="flex flex-wrap gap-1.5" aria-label="Progression">
              {questions.map((q) => (
                <span
                  key={q.index}
                  className={cn(
                    'size-2.5 rounded-full',
                    q.index < index
                      ? 'bg-white'
                      : q.index === index
                        ? 'bg-white/80 ring-2 ring-white/50'
                        : 'bg-white/30',
                  )}
                />
              ))}
            </div>
          )}
          {phase === 'result' && decided && (
            <p className="mt-auto rounded-2xl bg-white/20 px-4 py-3 text-center text-lg font-extrabold">
              {outcome === 'draw'
                ? '🤝 Égalité'
                : isMyWin(outcome, isCreator)
                  ? '🏆 Victoire !'
                  : '😔 Défaite'}
            </p>
          )}
        </aside>

        {/* Right: the phases */}
        <main className="relative flex flex-1 flex-col p-8">
          <button
            type="button"
            aria-label="Fermer"
            onClick={close}
            className="absolute top-4 right-4 flex size-9 items-center justify-center rounded-full text-slate-500 hover:bg-slate-100 dark:hover:bg-white/5"
          >
            <X className="size-5" />
          </button>

          {phase === 'loading' && (
            <div className="m-auto">
              <Spinner />
            </div>
          )}

          {phase === 'countdown' && (
            <div className="m-auto flex flex-col items-center gap-4">
              {countdown > 0 ? (
                <span
                  key={countdown}
                  className="animate-fade-in text-8xl font-black"
                  style={{ color }}
                >
                  {countdown}
                </span>
              ) : (
                <>
                  <p className="font-semibold">
                    Chargement audio {audio.preloadedCount}/{audio.totalCount}...
                  </p>
                  <div className="h-2 w-64 overflow-hidden rounded-full bg-slate-200 dark:bg-white/10">
                    <div
                      className="h-full"
                      style={{
                        width: `${100 * audio.preloadProgress}%`,
                        backgroundColor: color,
                      }}
                    />
                  </div>
                </>
              )}
            </div>
          )}

          {(phase === 'playing' || phase === 'feedback') && question && (
            <div className="flex flex-1 flex-col gap-6">
              <div className="flex items-center justify-between pr-10">
                <p className="font-bold text-slate-500 dark:text-slate-400">
                  Question {index + 1}/{total}
                </p>
                <p className="font-extrabold tabular-nums">{points} pts</p>
                <p
                  data-testid="challenge-clock"
                  className={cn(
                    'text-2xl font-black tabular-nums',
                    clock <= 3 ? 'text-red-500' : '',
                  )}
                  style={clock > 3 ? { color } : undefined}
                >
                  {clock}s
                </p>
              </div>
              <div className="h-2 overflow-hidden rounded-full bg-slate-200 dark:bg-white/10">
                <div
                  className="h-full transition-[width] duration-1000 ease-linear"
                  style={{
                    width: `${(100 * clock) / QUESTION_DURATION_SEC}%`,
                    backgroundColor: clock <= 3 ? '#EF4444' : color,
                  }}
                />
              </div>
              <div className="flex min-h-28 items-center justify-center rounded-3xl bg-slate-50 p-6 text-center dark:bg-night">
                {blind && !question.prompt ? (
                  <p className="flex items-center gap-3 text-2xl font-extrabold">
                    <Music className="size-7 animate-pulse" style={{ color }} /> Quel est ce titre ?
                  </p>
                ) : (
                  <p className="text-2xl font-extrabold">{question.prompt}</p>
                )}
              </div>
              <div className="grid grid-cols-2 gap-3">
                {question.choices.map((choice, i) => {
                  const right = feedback?.correct === i;
                  const wrong =
                    feedback &&
                    feedback.chosen === i &&
                    feedback.correct !== null &&
                    feedback.correct !== i;
                  const pending = feedback && feedback.correct === null && feedback.chosen === i;
                  return (
                    <button
                      key={i}
                      type="button"
                      disabled={phase !== 'playing'}
                      onClick={() => void answer(i)}
                      data-testid={right ? 'choice-right' : wrong ? 'choice-wrong' : undefined}
                      style={
                        right
                          ? { borderColor: '#10B981', backgroundColor: 'rgba(16, 185, 129, 0.14)' }
                          : wrong
                            ? { borderColor: '#EF4444', backgroundColor: 'rgba(239, 68, 68, 0.14)' }
                            : undefined
                      }
                      className={cn(
                        'flex items-center gap-3 rounded-2xl border-2 p-4 text-left font-semibold',
                        !feedback &&
                          'border-slate-200 transition hover:border-emerald-400 hover:bg-emerald-50 dark:border-night-line dark:hover:bg-emerald-500/10',
                        right && 'text-emerald-800 dark:text-emerald-200',
                        wrong && 'text-red-800 dark:text-red-200',
                        pending && 'border-slate-400',
                        feedback &&
                          !right &&
                          !wrong &&
                          !pending &&
                          'border-slate-200 opacity-50 dark:border-night-line',
                      )}
                    >
                      <span className="flex size-8 shrink-0 items-center justify-center rounded-lg bg-slate-100 text-sm font-black dark:bg-white/10">
                        {LETTERS[i]}
                      </span>
                      <span className="flex-1">{choice}</span>
                      {right && <Check className="size-5 text-emerald-600" />}
                      {wrong && <X className="size-5 text-red-600" />}
                    </button>
                  );
                })}
              </div>
            </div>
          )}

          {phase === 'submitting' && (
            <div className="m-auto flex flex-col items-center gap-3">
              <Spinner />
              <p className="font-semibold">Envoi des réponses...</p>
            </div>
          )}

          {phase === 'error' && (
            <div className="m-auto flex max-w-sm flex-col items-center gap-4 text-center">
              <p role="alert" className="font-semibold text-red-600 dark:text-red-400">
                {error}
              </p>
              <Button variant="secondary" onClick={close}>
                Fermer
              </Button>
            </div>
          )}

          {phase === 'result' && challenge && (
            <div className="m-auto flex w-full max-w-md flex-col items-center gap-6">
              {(challenge.status === 'cancelled' || challenge.status === 'expired') && !outcome ? (
                <Banner
                  className="bg-slate-100 text-slate-700 dark:bg-white/10 dark:text-slate-200"
                  title={challenge.status === 'cancelled' ? 'ANNULÉ' : 'EXPIRÉ'}
                >
                  {isCreator ? `+${ENTRY_FEE} ɱ (remboursé)` : undefined}
                </Banner>
              ) : !decided ? (
                <Banner
                  className="bg-indigo-50 text-indigo-700 dark:bg-indigo-500/15 dark:text-indigo-200"
                  title="En attente..."
                >
                  {otherName} n'a pas encore joué
                </Banner>
              ) : outcome === 'draw' ? (
                <Banner
                  className="bg-amber-50 text-amber-700 dark:bg-amber-500/15 dark:text-amber-200"
                  title="ÉGALITÉ"
                >
                  +{ENTRY_FEE} ɱ (remboursé)
                </Banner>
              ) : isMyWin(outcome, isCreator) ? (
                <Banner
                  className="bg-emerald-50 text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-200"
                  title="VICTOIRE !"
                >
                  +{WINNER_REWARD} ɱ
                </Banner>
              ) : (
                <Banner
                  className="bg-red-50 text-red-700 dark:bg-red-500/15 dark:text-red-200"
                  title="DÉFAITE"
                />
              )}
              <div className="grid w-full grid-cols-2 gap-3">
                {[
                  { name: 'Vous', stats: mine },
                  { name: otherName, stats: theirStats },
                ].map((p) => (
                  <div
                    key={p.name}
                    className="rounded-2xl border border-slate-200 p-4 text-center dark:border-night-line"
                  >
                    <p className="truncate text-sm font-semibold text-slate-500 dark:text-slate-400">
                      {p.name}
                    </p>
                    <p className="mt-1 text-3xl font-black tabular-nums">{p.stats?.score ?? '—'}</p>
                    <p className="mt-1 text-xs text-slate-500 dark:text-slate-400">
                      {p.stats
                        ? `${p.stats.correctAnswers}/${challenge.questionCount} · ${formatDuelTime(p.stats.totalTimeMs)}`
                        : 'En attente'}
                    </p>
                  </div>
                ))}
              </div>
              <Button variant="secondary" onClick={close}>
                Fermer
              </Button>
            </div>
          )}
        </main>
      </div>
    </div>
  );
}

function Banner({
  title,
  className,
  children,
}: {
  title: string;
  className: string;
  children?: React.ReactNode;
}) {
  return (
    <div className={cn('w-full rounded-3xl px-6 py-5 text-center', className)}>
      <p className="text-3xl font-black tracking-tight">{title}</p>
      {children && <p className="mt-1 text-lg font-bold">{children}</p>}
    </div>
  );
}
