import { fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

import type { BlindTestGame } from '@/lib/games/blindtest';
import type { BlindTestPhase } from '@/lib/games/play/phase';

import { AdminStartButton } from './admin-start-button';
import { AnswerOptions } from './answer-options';
import { PhaseBody } from './phase-body';

describe('AnswerOptions', () => {
  it('keeps the first choice: a second click is ignored', () => {
    const onAnswer = vi.fn();
    function Harness() {
      const [selected, setSelected] = useState<number | null>(null);
      return (
        <AnswerOptions
          options={['Rouge', 'Vert', 'Bleu', 'Jaune']}
          selected={selected}
          rightIndex={undefined}
          answerable
          color="#6366F1"
          onAnswer={(i, text) => {
            onAnswer(i, text);
            setSelected(i);
          }}
        />
      );
    }
    render(<Harness />);
    fireEvent.click(screen.getByRole('button', { name: /Vert/ }));
    fireEvent.click(screen.getByRole('button', { name: /Bleu/ }));
    expect(onAnswer).toHaveBeenCalledTimes(1);
    expect(onAnswer).toHaveBeenCalledWith(1, 'Vert');
    expect(screen.getByRole('button', { name: /Vert/ })).toHaveAttribute('aria-pressed', 'true');
    expect(screen.getByRole('button', { name: /Bleu/ })).toHaveAttribute('aria-pressed', 'false');
  });
});

describe('PhaseBody in a sudden death', () => {
  const game = {
    id: 'g1',
    status: 'tiebreaker_playing',
    gameType: 'livequiz',
    tiebreakerPlayerIds: ['ana', 'bob'],
    tiebreakerPlayerNames: ['Ana', 'Bob'],
    tiebreakerRound: 2,
    tiebreakerQuestionIndex: 5,
  } as BlindTestGame;
  const answer = vi.fn();
  const phase = {
    localPhase: 'tiebreaker_playing',
    localQuestionIndex: 5,
    localTimer: 8,
    waitingPhaseProgress: 0,
    showResult: false,
    selectedAnswer: null,
    submitError: null,
    answer,
    questionsCount: 5,
    questionDuration: 10,
    currentQuestion: {
      index: 5,
      prompt: 'Capitale du Pérou ?',
      options: ['Lima', 'Quito', 'Bogota', 'Cusco'],
      revealed: false,
    },
  } as unknown as BlindTestPhase;
  const renderFor = (uid: string) =>
    render(
      <PhaseBody
        game={game}
        phase={phase}
        uid={uid}
        ownName=""
        color="#6366F1"
        top={[]}
        score={0}
        excerptPlaying={false}
        getResponse={() => null}
        all={{ isLoading: true, leaderboard: [] }}
        onLeave={() => {}}
        onExit={() => {}}
      />,
    );

  it('lets a tied player answer the sudden-death question', () => {
    renderFor('ana');
    expect(screen.getByText('⚔️ MORT SUBITE - Round 2')).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button', { name: /Lima/ }));
    expect(answer).toHaveBeenCalledWith(0);
  });

  it('shows the others who is fighting, with nothing to answer', () => {
    answer.mockClear();
    renderFor('carla');
    expect(screen.getByText('Mort Subite en cours')).toBeInTheDocument();
    expect(screen.getByText('Ana vs Bob')).toBeInTheDocument();
    expect(screen.queryByText('Lima')).toBeNull();
    expect(answer).not.toHaveBeenCalled();
  });
});

describe('AdminStartButton', () => {
  it.each([
    [0, 'En attente (0/2 joueurs)', true],
    [1, 'En attente (1/2 joueurs)', true],
    [2, 'Lancer la partie', false],
  ])('with %i players reads "%s"', (players, label, disabled) => {
    render(<AdminStartButton playerCount={players} onStart={vi.fn()} />);
    const button = screen.getByRole('button', { name: label });
    expect(button.hasAttribute('disabled')).toBe(disabled);
  });

  it('is usable again after a failed start', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const onStart = vi.fn().mockRejectedValue(new Error('refused'));
    render(<AdminStartButton playerCount={3} onStart={onStart} />);
    fireEvent.click(screen.getByRole('button', { name: 'Lancer la partie' }));
    await waitFor(() =>
      expect(error).toHaveBeenCalledWith('[BlindTest] Start failed:', expect.any(Error)),
    );
    expect(screen.getByRole('button', { name: 'Lancer la partie' })).toBeEnabled();
    error.mockRestore();
  });
});
