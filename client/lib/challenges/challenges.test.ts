import { describe, expect, it } from 'vitest';

import {
  type Challenge,
  challengeSide,
  getChallengeErrorMessage,
  getChallengeTimeRemaining,
  nextGenerationProgress,
  sortChallenges,
  themeLabel,
} from './challenges';

const NOW = new Date('2026-12-16T10:00:00Z');
const later = (minutes: number) => new Date(NOW.getTime() + minutes * 60_000);

function duel(id: string, fields: Partial<Challenge>): Challenge {
  return {
    id,
    creatorUid: 'me',
    opponentUid: 'you',
    gameType: 'quiz',
    theme: 'Sciences et technologies',
    questionCount: 5,
    status: 'active',
    questions: [],
    creatorStats: null,
    opponentStats: null,
    createdAt: later(-60),
    expiresAt: later(600),
    completedAt: null,
    ...fields,
  };
}

const STATS = { score: 300, correctAnswers: 3, totalTimeMs: 12000 };

describe('duel rules shared by the screens', () => {
  it.each([
    [30 * 60, '1j restant'],
    [5 * 60 + 7, '5h07 restant'],
    [12, '12min restant'],
    [-1, 'Expiré'],
  ])('shows %i minutes left as "%s"', (minutes, label) => {
    expect(getChallengeTimeRemaining(later(minutes), NOW)).toBe(label);
  });

  it('has no remaining time without a timestamp', () => {
    expect(getChallengeTimeRemaining(null, NOW)).toBe('');
  });

  it('words the daily limit from the constant, and unknown codes generically', () => {
    expect(getChallengeErrorMessage('CHALLENGE_DAILY_LIMIT_REACHED')).toBe(
      'Vous avez atteint la limite de défis quotidiens (5/jour).',
    );
    expect(getChallengeErrorMessage('CHALLENGE_INSUFFICIENT_BALANCE')).toBe(
      'Solde Zidaz insuffisant (5 ɱ requis).',
    );
    expect(getChallengeErrorMessage('internal')).toBe('Une erreur est survenue.');
  });

  it('sorts duels into received, sent and completed', () => {
    const all = [
      duel('received', { creatorUid: 'you', opponentUid: 'me', createdAt: later(-5) }),
      duel('waiting', { creatorUid: 'you', opponentUid: 'me', opponentStats: STATS }),
      duel('mine', {}),
      duel('generating', { creatorUid: 'you', opponentUid: 'me', status: 'generating' }),
      duel('old', { status: 'completed', createdAt: later(-500) }),
      duel('new', { status: 'expired', createdAt: later(-100) }),
      duel('mine', {}), // the same duel from both subscriptions
    ];
    const { received, sent, completed } = sortChallenges(all, 'me');
    expect(received.map((c) => c.id)).toEqual(['received']);
    expect(sent.map((c) => c.id).sort()).toEqual(['generating', 'mine', 'waiting']);
    expect(completed.map((c) => c.id)).toEqual(['new', 'old']);
  });

  it('tells each side what it may do', () => {
    const fresh = duel('d', {});
    expect(challengeSide(fresh, 'me')).toMatchObject({
      canPlay: true,
      canCancel: true,
      isCreator: true,
    });
    const played = duel('d', { creatorStats: STATS });
    expect(challengeSide(played, 'me')).toMatchObject({
      canPlay: false,
      hasPlayed: true,
      canCancel: false,
    });
    expect(challengeSide(played, 'you')).toMatchObject({
      canPlay: true,
      theirStats: STATS,
      otherUid: 'me',
    });
    expect(challengeSide(played, 'stranger').canPlay).toBe(false);
  });

  it('fills the creation bar towards 90 % and never past it', () => {
    let p = 0;
    for (let i = 0; i < 1000; i++) p = nextGenerationProgress(p);
    expect(p).toBe(90);
    expect(nextGenerationProgress(0)).toBeCloseTo(5.4);
    expect(nextGenerationProgress(89.9)).toBe(90);
  });

  it('shows the short theme label of a stored full label', () => {
    expect(themeLabel('quiz', 'Géographie et pays du monde')).toBe('Géo');
    expect(themeLabel('blindtest', 'Musique des années 80')).toBe('80s');
  });
});
