import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate, useSearchParams } from 'react-router';

import { AdminStartButton } from '@/components/games/play/admin-start-button';
import { LobbyPanel } from '@/components/games/play/lobby-panel';
import { PlayCard, PlayMessage } from '@/components/games/play/play-card';
import { PlayHeader } from '@/components/games/play/play-header';
import { PhaseBody } from '@/components/games/play/phase-body';
import { CancelledView } from '@/components/games/play/phase-views';
import { ReactionBursts } from '@/components/games/play/reactions';
import { SideLeaderboard } from '@/components/games/play/side-leaderboard';
import { Button } from '@/components/ui/button';
import { Dialog } from '@/components/ui/dialog';
import { Spinner } from '@/components/ui/spinner';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  BLINDTEST_COLOR,
  type BlindTestGame,
  isLiveStatus,
  isQuiz,
  LIVEQUIZ_COLOR,
  minPlayers,
  themeLabel,
} from '@/lib/games/blindtest';
import {
  leaveBlindTestGame,
  type LobbyPlayer,
  markPlayerLeftGame,
  startBlindTestGame,
  submitAnswerDirect,
  subscribeToLobbyPlayers,
} from '@/lib/games/blindtest-service';
import { useBlindTestAllPlayers, useBlindTestPlayers } from '@/lib/games/hooks';
import {
  useBlindTestAudio,
  useExcerptPlayback,
  useUnlockOnFirstGesture,
} from '@/lib/games/play/audio';
import { useBlindTestPhase } from '@/lib/games/play/phase';
import {
  useBlindTestAllQuestions,
  useBlindTestGame,
  useMyBlindTestResponses,
} from '@/lib/games/play/providers';
import { displayedPlayerCount, prizeBoard } from '@/lib/games/play/questions';
import { LOBBY_REACTION_PHRASES, useGameReactions } from '@/lib/games/play/reactions';
import { isAdmin } from '@/lib/users/types';

const EXIT_TO = '/dashboard?tab=games';
/** Statuses in which closing needs no confirmation: nothing is at stake any more. */
const NOTHING_AT_STAKE = new Set(['finished', 'cancelled', 'scheduled']);
/** Statuses in which a closed page does not count as leaving the game. */
const NOT_LEAVING = new Set(['finished', 'cancelled', 'lobby']);
const REACTION_EMOJIS = LOBBY_REACTION_PHRASES.map((r) => r.emoji);

/** "/game/play?id=…": the live game itself, from the lobby to the results. */
export function PlayPage() {
  const [params] = useSearchParams();
  const gameId = params.get('id');
  if (!gameId) {
    return (
      <PlayMessage symbol="🎮" title="Aucun identifiant de partie." className="mx-auto max-w-xl" />
    );
  }
  return <PlayScreen key={gameId} gameId={gameId} />;
}

function PlayScreen({ gameId }: { gameId: string }) {
  const { orgId, uid, user } = useRequiredAuth();
  const navigate = useNavigate();
  const { game, isLoading: gameLoading } = useBlindTestGame(gameId);
  const { questions, isLoading: questionsLoading } = useBlindTestAllQuestions(gameId, game);
  const {
    responses,
    getResponseForQuestion,
    isLoading: responsesLoading,
  } = useMyBlindTestResponses(gameId);
  const { players: top, myPlayer } = useBlindTestPlayers(gameId);
  const [lobby, setLobby] = useState<LobbyPlayer[]>([]);
  useEffect(() => subscribeToLobbyPlayers(orgId, gameId, setLobby), [orgId, gameId]);

  const status = game?.status;
  const quiz = game ? isQuiz(game) : false;
  const color = quiz ? LIVEQUIZ_COLOR : BLINDTEST_COLOR;
  const displayName = user.displayName ?? '';
  const reactions = useGameReactions({ gameId, enabled: status === 'lobby', displayName });

  const excerpts = useMemo(
    () =>
      quiz
        ? []
        : questions.flatMap((q) => (q.audioUrl ? [{ index: q.index, audioUrl: q.audioUrl }] : [])),
    [quiz, questions],
  );
  // A missing excerpt only silences its question: the game goes on.
  const onExcerptError = useCallback(
    (index: number, message: string) => console.warn(`[BlindTest] Excerpt ${index}: ${message}`),
    [],
  );
  const audio = useBlindTestAudio({ questions: excerpts, onError: onExcerptError });
  const { stop: stopAudio, play: playAudio, unlock: unlockAudio } = audio;

  const submitAnswer = useCallback(
    (questionIndex: number, answerIndex: number, answerText: string) =>
      submitAnswerDirect(orgId, gameId, uid, questionIndex, answerIndex, answerText),
    [orgId, gameId, uid],
  );
  const phase = useBlindTestPhase({
    game,
    questions,
    responses,
    responsesLoading,
    myPlayer,
    submitAnswer,
    onStopAudio: stopAudio,
    onRestartExcerpt: playAudio,
  });
  const { localPhase, localQuestionIndex, lastPlayedIndexRef, gameStartedRef } = phase;

  useExcerptPlayback({
    enabled: !quiz,
    phase: localPhase,
    index: localQuestionIndex,
    audio,
    lastPlayedIndexRef,
  });
  // Browsers play sound only after the user touched the page.
  useUnlockOnFirstGesture(unlockAudio);

  // Closing the page mid-game counts as leaving it, unless the user already left through
  // a dialog, watches without playing, or the game is over.
  const exitedRef = useRef(false);
  const statusRef = useRef(status);
  const playingRef = useRef(false);
  useEffect(() => {
    statusRef.current = status;
    playingRef.current = Boolean(myPlayer);
    if (status === 'finished') exitedRef.current = true;
  }, [status, myPlayer]);
  useEffect(() => {
    const onHide = (event: PageTransitionEvent) => {
      // A page kept for the back button may come back: only a page gone for good leaves.
      if (event.persisted || exitedRef.current || !gameStartedRef.current) return;
      if (!playingRef.current || !statusRef.current || NOT_LEAVING.has(statusRef.current)) return;
      exitedRef.current = true;
      markPlayerLeftGame(orgId, gameId, uid).catch(() => {});
    };
    window.addEventListener('pagehide', onHide);
    return () => window.removeEventListener('pagehide', onHide);
  }, [orgId, gameId, uid, gameStartedRef]);

  // The kind outlives the dialog's closing, so its text does not change as it fades out.
  const [dialogOpen, setDialogOpen] = useState(false);
  const [dialog, setDialog] = useState<'lobby' | 'game'>('game');
  const [leaving, setLeaving] = useState(false);
  const exit = () => {
    stopAudio();
    navigate(EXIT_TO);
  };
  const close = () => {
    if (!myPlayer || myPlayer.hasLeftGame || !status || NOTHING_AT_STAKE.has(status)) {
      exitedRef.current = true;
      exit();
      return;
    }
    setDialog(status === 'lobby' ? 'lobby' : 'game');
    setDialogOpen(true);
  };
  const confirmLeave = async () => {
    exitedRef.current = true;
    setLeaving(true);
    if (dialog === 'lobby') {
      try {
        await leaveBlindTestGame(orgId, gameId);
      } catch (error) {
        console.error('[BlindTest] Leave failed:', error);
      }
    } else {
      await markPlayerLeftGame(orgId, gameId, uid).catch(() => {});
    }
    exit();
  };

  const playerCount = displayedPlayerCount(game, lobby.length, top.length);
  const finished = localPhase === 'finished';
  const all = useBlindTestAllPlayers(finished ? gameId : null);
  const loading =
    gameLoading ||
    questionsLoading ||
    responsesLoading ||
    (!quiz && audio.isPreloading && audio.readyCount === 0 && audio.totalCount > 0);
  // Progress dots appear once the first question has begun.
  const dotIndex =
    localQuestionIndex >= 0 && localPhase !== 'countdown'
      ? Math.min(localQuestionIndex, phase.questionsCount - 1)
      : null;

  let body: React.ReactNode;
  if (loading) {
    body = (
      <PlayCard className="flex flex-col items-center gap-4 py-16 text-center">
        <Spinner className="size-8" />
        <p className="font-semibold text-slate-500 dark:text-slate-400">
          {!quiz && audio.isPreloading && audio.totalCount > 0
            ? `Chargement audio... ${audio.preloadedCount}/${audio.totalCount}`
            : 'Préparation...'}
        </p>
      </PlayCard>
    );
  } else if (game && status === 'lobby') {
    body = (
      <LobbyPanel
        game={game}
        playerCount={playerCount}
        minPlayers={minPlayers(game)}
        color={color}
        prizes={prizeBoard(game, lobby.length, top.length)}
        emojis={REACTION_EMOJIS}
        onReact={reactions.send}
        onLeave={close}
      />
    );
  } else if (game && status === 'cancelled') {
    body = <CancelledView game={game} onClose={exit} />;
  } else if (!game || questions.length === 0) {
    body = <PlayMessage symbol="⏳" title="En attente du démarrage..." />;
  } else {
    body = (
      <PhaseBody
        game={game}
        phase={phase}
        uid={uid}
        ownName={displayName}
        color={color}
        top={top}
        score={myPlayer?.score ?? 0}
        excerptPlaying={audio.isPlaying}
        getResponse={getResponseForQuestion}
        all={all}
        onLeave={close}
        onExit={exit}
      />
    );
  }

  return (
    <div className="fixed inset-0 z-40 overflow-y-auto bg-slate-50 text-slate-900 dark:bg-night dark:text-slate-100">
      <PlayHeader
        quiz={quiz}
        live={isLiveStatus(status)}
        title={game ? playTitle(game) : ''}
        color={color}
        playerCount={playerCount}
        questionCount={phase.questionsCount}
        currentIndex={dotIndex}
        score={myPlayer?.score ?? 0}
        onClose={close}
      />
      <div className="mx-auto grid max-w-6xl gap-6 px-6 py-8 lg:grid-cols-[minmax(0,1fr)_300px]">
        <main className="min-w-0">{body}</main>
        <aside className="flex flex-col gap-4">
          {status === 'lobby' && isAdmin(user) && (
            <AdminStartButton
              playerCount={playerCount}
              onStart={() => startBlindTestGame(orgId, gameId)}
            />
          )}
          <SideLeaderboard
            inLobby={status === 'lobby'}
            lobbyPlayers={lobby}
            top={top}
            uid={uid}
            beforeFirstQuestion={localQuestionIndex < 0}
          />
        </aside>
      </div>
      {status === 'lobby' && <ReactionBursts bursts={reactions.bursts} />}
      <Dialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        title={dialog === 'lobby' ? 'Quitter le lobby ?' : 'Quitter la partie ?'}
        description={
          dialog === 'lobby'
            ? 'Votre mise de participation vous sera remboursée.'
            : 'Vous ne pourrez pas revenir jouer.'
        }
      >
        <Button variant="danger" className="w-full" disabled={leaving} onClick={confirmLeave}>
          {dialog === 'lobby' ? 'Quitter et être remboursé' : 'Quitter'}
        </Button>
      </Dialog>
    </div>
  );
}

/**
 * Quiz: its title, else its theme, else "Quiz"; blind test: its theme (by its label, so
 * "pop" reads "Pop Hits"; an unknown theme as stored), else "Blind Test".
 */
function playTitle(game: BlindTestGame): string {
  if (isQuiz(game)) return game.quizTitle || game.quizConfig?.theme || 'Quiz';
  return themeLabel(game.config?.theme) || 'Blind Test';
}
