// Duels ("Défi 1v1"): the record players read, the constants and the pure rules the
// screens share. The server writes every duel; the client only reads and calls.
import { toDateOrNull } from '@/lib/time-values';

export const CHALLENGE_CONSTANTS = {
  ENTRY_FEE: 5,
  WINNER_REWARD: 10,
  MAX_PER_DAY: 5,
  QUESTION_DURATION_SEC: 10,
  QUESTION_COUNTS: [5, 10],
  POINTS_PER_CORRECT: 100,
  EXPIRY_HOURS: 48,
} as const;

export const CHALLENGE_COLORS = {
  primary: '#10B981',
  secondary: '#059669',
  light: '#D1FAE5',
} as const;
export const BLINDTEST_CHALLENGE_COLOR = '#EA580C';

export type ChallengeGameType = 'quiz' | 'blindtest';
export type ChallengeStatus = 'generating' | 'active' | 'completed' | 'expired' | 'cancelled';
export type ChallengeOutcome = 'creator_wins' | 'opponent_wins' | 'draw';

export const GAME_TYPE_LABELS: Record<ChallengeGameType, string> = {
  blindtest: 'Blind Test',
  quiz: 'Quiz',
};

export interface ChallengeStats {
  score: number;
  correctAnswers: number;
  totalTimeMs: number;
}

/** A question as players see it: the right answer stays on the server. */
export interface ChallengeQuestion {
  index: number;
  prompt: string;
  choices: string[];
  audioUrl?: string;
}

export interface Challenge {
  id: string;
  creatorUid: string;
  opponentUid: string;
  gameType: ChallengeGameType;
  theme: string;
  questionCount: number;
  status: ChallengeStatus;
  questions: ChallengeQuestion[];
  creatorStats: ChallengeStats | null;
  opponentStats: ChallengeStats | null;
  outcome?: ChallengeOutcome;
  createdAt: Date | null;
  expiresAt: Date | null;
  completedAt: Date | null;
}

export interface ChallengeAnswer {
  questionIndex: number;
  answerIndex: number;
  timeMs: number;
}

export interface SubmitResult {
  outcome: ChallengeOutcome | null;
  resolved: boolean;
  stats: ChallengeStats;
}

export interface ChallengeTheme {
  id: string;
  label: string;
  fullLabel: string;
  color: string;
}

export const BLINDTEST_THEMES: ChallengeTheme[] = [
  {
    id: 'mixed',
    label: 'Mix',
    fullLabel: 'Musique — tous genres et toutes époques',
    color: '#6366F1',
  },
  { id: 'pop', label: 'Pop', fullLabel: 'Musique Pop', color: '#EC4899' },
  { id: 'rock', label: 'Rock', fullLabel: 'Musique Rock', color: '#EF4444' },
  { id: 'french', label: 'Français', fullLabel: 'Chanson française', color: '#3B82F6' },
  { id: 'hiphop', label: 'Hip-Hop', fullLabel: 'Hip-Hop et Rap', color: '#8B5CF6' },
  { id: 'electro', label: 'Electro', fullLabel: 'Musique électronique', color: '#06B6D4' },
  { id: '60s', label: '60s', fullLabel: 'Musique des années 60', color: '#78716C' },
  { id: '70s', label: '70s', fullLabel: 'Musique des années 70', color: '#A855F7' },
  { id: '80s', label: '80s', fullLabel: 'Musique des années 80', color: '#F59E0B' },
  { id: '90s', label: '90s', fullLabel: 'Musique des années 90', color: '#10B981' },
  { id: '2000s', label: '2000s', fullLabel: 'Musique des années 2000', color: '#F43F5E' },
  { id: '2010s', label: '2010s', fullLabel: 'Musique des années 2010', color: '#0EA5E9' },
  { id: '2020s', label: '2020s', fullLabel: 'Musique des années 2020', color: '#D946EF' },
];

export const QUIZ_THEMES: ChallengeTheme[] = [
  {
    id: 'mixed',
    label: 'Mix',
    fullLabel: 'Culture générale (mélange de tous les thèmes)',
    color: '#6366F1',
  },
  { id: 'sciences', label: 'Sciences', fullLabel: 'Sciences et technologies', color: '#06B6D4' },
  { id: 'geography', label: 'Géo', fullLabel: 'Géographie et pays du monde', color: '#10B981' },
  { id: 'economy', label: 'Économie', fullLabel: 'Économie et finance', color: '#F59E0B' },
  { id: 'sport', label: 'Sport', fullLabel: 'Sport et compétitions', color: '#EF4444' },
  { id: 'cinema', label: 'Cinéma', fullLabel: 'Cinéma et séries', color: '#EC4899' },
  { id: 'history', label: 'Histoire', fullLabel: 'Histoire et civilisations', color: '#8B5CF6' },
  { id: 'music', label: 'Musique', fullLabel: 'Musique et artistes', color: '#3B82F6' },
  { id: 'nature', label: 'Nature', fullLabel: 'Nature et environnement', color: '#22C55E' },
  {
    id: 'literature',
    label: 'Littérature',
    fullLabel: 'Littérature et grands auteurs',
    color: '#A855F7',
  },
  { id: 'art', label: 'Art', fullLabel: 'Art, peinture et sculpture', color: '#F43F5E' },
  { id: 'food', label: 'Gastro', fullLabel: 'Gastronomie et cuisine du monde', color: '#FB923C' },
  {
    id: 'tech',
    label: 'Tech',
    fullLabel: 'Technologies, internet et innovations',
    color: '#0EA5E9',
  },
  { id: 'videogames', label: 'Jeux vidéo', fullLabel: 'Jeux vidéo et gaming', color: '#A3E635' },
  { id: 'animals', label: 'Animaux', fullLabel: 'Animaux et monde animal', color: '#78716C' },
];

export function themesFor(type: ChallengeGameType): ChallengeTheme[] {
  return type === 'quiz' ? QUIZ_THEMES : BLINDTEST_THEMES;
}

/** The short label of a stored full label ("Sciences et technologies" → "Sciences"). */
export function themeLabel(type: ChallengeGameType, fullLabel: string): string {
  return themesFor(type).find((t) => t.fullLabel === fullLabel)?.label ?? fullLabel;
}

const ERROR_MESSAGES: Record<string, string> = {
  CHALLENGE_NOT_FOUND: "Ce défi n'existe pas.",
  CHALLENGE_ALREADY_EXISTS: 'Ce défi existe déjà.',
  CHALLENGE_NOT_ACTIVE: "Ce défi n'est plus actif.",
  CHALLENGE_NOT_YOUR_TURN: "Ce n'est pas votre tour.",
  CHALLENGE_ALREADY_PLAYED: 'Vous avez déjà joué ce défi.',
  CHALLENGE_EXPIRED: 'Ce défi a expiré.',
  CHALLENGE_CANCELLED: 'Ce défi a été annulé.',
  // Built from the constant the server applies, so the two never disagree.
  CHALLENGE_DAILY_LIMIT_REACHED: `Vous avez atteint la limite de défis quotidiens (${CHALLENGE_CONSTANTS.MAX_PER_DAY}/jour).`,
  CHALLENGE_INSUFFICIENT_BALANCE: `Solde Zidaz insuffisant (${CHALLENGE_CONSTANTS.ENTRY_FEE} ɱ requis).`,
  CHALLENGE_CANNOT_CHALLENGE_SELF: 'Vous ne pouvez pas vous défier vous-même.',
  CHALLENGE_GENERATION_FAILED: 'La génération des questions a échoué. Réessayez.',
  CHALLENGE_CANNOT_CANCEL: "Impossible d'annuler ce défi.",
  CHALLENGE_DUPLICATE_ACTIVE: 'Un défi est déjà en cours avec ce joueur.',
};

export function getChallengeErrorMessage(code: string | null | undefined): string {
  return (code && ERROR_MESSAGES[code]) || 'Une erreur est survenue.';
}

/** "1j restant", "5h07 restant", "12min restant", "Expiré", or nothing without a time. */
export function getChallengeTimeRemaining(expiresAt: unknown, now: Date = new Date()): string {
  const end = toDateOrNull(expiresAt);
  if (!end) return '';
  const ms = end.getTime() - now.getTime();
  if (ms <= 0) return 'Expiré';
  const totalMinutes = Math.floor(ms / 60_000);
  const h = Math.floor(totalMinutes / 60);
  const m = totalMinutes % 60;
  if (h > 24) return `${Math.floor(h / 24)}j restant`;
  if (h > 0) return `${h}h${String(m).padStart(2, '0')} restant`;
  return `${m}min restant`;
}

/** "1m05s" from a minute on, "42s" below. */
export function formatDuelTime(ms: number): string {
  const s = Math.round(ms / 1000);
  if (s >= 60) return `${Math.floor(s / 60)}m${String(s % 60).padStart(2, '0')}s`;
  return `${s}s`;
}

export function toChallenge(id: string, data: Record<string, unknown>): Challenge {
  const stats = (v: unknown): ChallengeStats | null =>
    v && typeof v === 'object' ? (v as ChallengeStats) : null;
  return {
    id,
    creatorUid: String(data.creatorUid ?? ''),
    opponentUid: String(data.opponentUid ?? ''),
    gameType: data.gameType === 'blindtest' ? 'blindtest' : 'quiz',
    theme: String(data.theme ?? ''),
    questionCount: typeof data.questionCount === 'number' ? data.questionCount : 5,
    status: (data.status as ChallengeStatus) ?? 'generating',
    questions: Array.isArray(data.questions) ? (data.questions as ChallengeQuestion[]) : [],
    creatorStats: stats(data.creatorStats),
    opponentStats: stats(data.opponentStats),
    outcome: (data.outcome as ChallengeOutcome | undefined) ?? undefined,
    createdAt: toDateOrNull(data.createdAt),
    expiresAt: toDateOrNull(data.expiresAt),
    completedAt: toDateOrNull(data.completedAt),
  };
}

/** The duel from one player's side. */
export function challengeSide(challenge: Challenge | null, uid: string) {
  const isCreator = !!challenge && challenge.creatorUid === uid;
  const isOpponent = !!challenge && challenge.opponentUid === uid;
  const myStats = challenge ? (isCreator ? challenge.creatorStats : challenge.opponentStats) : null;
  const theirStats = challenge
    ? isCreator
      ? challenge.opponentStats
      : challenge.creatorStats
    : null;
  const otherUid = challenge ? (isCreator ? challenge.opponentUid : challenge.creatorUid) : '';
  const hasPlayed = myStats !== null;
  const canPlay =
    !!challenge && challenge.status === 'active' && (isCreator || isOpponent) && !hasPlayed;
  const canCancel =
    !!challenge &&
    isCreator &&
    challenge.status === 'active' &&
    challenge.creatorStats === null &&
    challenge.opponentStats === null;
  return { isCreator, isOpponent, myStats, theirStats, otherUid, hasPlayed, canPlay, canCancel };
}

/** Whether `outcome` is a win for the player on that side. */
export function isMyWin(outcome: ChallengeOutcome | null | undefined, isCreator: boolean): boolean {
  return outcome === (isCreator ? 'creator_wins' : 'opponent_wins');
}

const newestFirst = (a: Challenge, b: Challenge) =>
  (b.createdAt?.getTime() ?? 0) - (a.createdAt?.getTime() ?? 0);

/** Splits a user's duels into received, sent and completed ones. */
export function sortChallenges(all: Challenge[], uid: string) {
  const byId = new Map<string, Challenge>();
  for (const c of all) byId.set(c.id, c);
  const received: Challenge[] = [];
  const sent: Challenge[] = [];
  const completed: Challenge[] = [];
  for (const c of byId.values()) {
    const running = c.status === 'active' || c.status === 'generating';
    if (c.status === 'completed' || c.status === 'expired' || c.status === 'cancelled') {
      completed.push(c);
    } else if (c.opponentUid === uid && c.opponentStats === null && c.status === 'active') {
      received.push(c);
    } else if (running && (c.creatorUid === uid || c.opponentUid === uid)) {
      sent.push(c);
    }
  }
  return {
    received: received.sort(newestFirst),
    sent: sent.sort(newestFirst),
    completed: completed.sort(newestFirst),
  };
}

/** The next value of the creation progress bar (in %), every 200 ms while the call runs. */
export function nextGenerationProgress(p: number): number {
  return Math.min(90, p + Math.max(0.5, 0.06 * (90 - p)));
}
