// Live games (blind tests and live quizzes): records, constants and the pure rules the
// screens share — prizes, list filtering, leaderboard order and display formats.
import { toDateOrNull } from '@/lib/time-values';

export type BlindTestStatus =
  | 'draft'
  | 'generating'
  | 'generation_failed'
  | 'scheduled'
  | 'lobby'
  | 'countdown'
  | 'playing'
  | 'revealing'
  | 'tiebreaker_intro'
  | 'tiebreaker_playing'
  | 'tiebreaker_revealing'
  | 'finished'
  | 'cancelled';

export interface BlindTestGame {
  id: string;
  status: BlindTestStatus;
  gameType?: 'blindtest' | 'livequiz';
  scheduledAt?: unknown;
  endedAt?: unknown;
  config?: {
    theme?: string;
    questionCount?: number;
    questionDurationSec?: number;
    tiebreakerIntroDurationSec?: number;
  };
  quizConfig?: {
    theme?: string;
    questionCount?: number;
    questionDurationSec?: number;
    entryFee?: number;
  };
  quizTitle?: string;
  quizQuestions?: QuizQuestion[];
  revealedAnswers?: Record<string, number>;
  minPlayersForAutoStart?: number;
  playerCount?: number;
  registrationCount?: number;
  currentQuestionIndex?: number;
  questionStartedAt?: unknown;
  questionEndsAt?: unknown;
  revealEndsAt?: unknown;
  tiebreakerPlayerIds?: string[];
  tiebreakerPlayerNames?: string[];
  tiebreakerRound?: number;
  tiebreakerQuestionIndex?: number | null;
  autoStartCancelledReason?: string;
  winnerName?: string;
  winnerPhotoURL?: string | null;
  podiumPayouts?: Record<string, number>;
  generationProgress?: number;
  generationStatus?: string;
  errorCode?: string;
  errorDetails?: string;
  source?: string;
}

export interface QuizQuestion {
  index?: number;
  prompt: string;
  choices: string[];
  correctIndex?: number;
  explanation?: string;
  revealed?: boolean;
  firstCorrectName?: string;
}

export interface BlindTestQuestion {
  index: number;
  audioUrl?: string;
  artworkUrl?: string;
  artistName?: string;
  trackName?: string;
  options: string[];
  revealed?: boolean;
  correctOptionIndex?: number;
  firstCorrectName?: string;
}

export interface BlindTestPlayer {
  uid: string;
  displayName?: string;
  photoURL?: string | null;
  score?: number;
  rank?: number;
  fastestCorrect?: number;
  correctAnswers?: number;
  hasLeftGame?: boolean;
}

export interface BlindTestRegistration {
  odId: string;
  odName?: string;
  odPhotoURL?: string | null;
}

export interface BlindTestResponse {
  id: string;
  questionIndex: number;
  uid: string;
  answer: string;
  answerIndex: number;
  submittedAt?: unknown;
  clientSubmittedAt?: number;
  isCorrect: boolean | null;
  pointsAwarded: number | null;
  wasBlocked?: boolean;
  processed?: boolean;
  correctOptionIndex?: number;
}

/** An emoji sent from the lobby, with the phrase chosen for it. */
export interface BlindTestReaction {
  id: string;
  emoji: string;
  uid: string;
  displayName: string;
  createdAt?: unknown;
  text?: string | null;
}

export interface LeaderboardEntry {
  uid: string;
  displayName: string;
  photoURL: string | null;
  score: number;
  rank: number;
  fastestCorrect: number;
}

export const BLINDTEST_ENTRY_FEE = 20;
export const BLINDTEST_REDISTRIBUTION_RATE = 0.7;
export const BLINDTEST_PAYOUT = { FIRST: 0.5, SECOND: 0.3, THIRD: 0.2 } as const;
export const DEFAULT_MIN_PLAYERS = 6;
export const GENERATION_TIMEOUT_MS = 180_000;
export const BLINDTEST_COLOR = '#EA580C';
export const LIVEQUIZ_COLOR = '#6366F1';

export const BLINDTEST_THEME_LABELS: Record<string, string> = {
  pop: 'Pop Hits',
  rock: 'Rock Legends',
  french: 'Chanson Française',
  hiphop: 'Hip-Hop',
  electro: 'Electro',
  '60s': 'Années 60',
  '70s': 'Années 70',
  '80s': 'Années 80',
  '90s': 'Années 90',
  '2000s': 'Années 2000',
  '2010s': 'Années 2010',
  '2020s': 'Années 2020',
  mixed: 'Mix Musical',
};

export const UPCOMING_STATUSES: BlindTestStatus[] = [
  'draft',
  'scheduled',
  'lobby',
  'countdown',
  'playing',
  'revealing',
  'tiebreaker_intro',
  'tiebreaker_playing',
  'tiebreaker_revealing',
];

/** The statuses whose steps the play screen times on its own clock. */
export const TIMED_STATUSES = [
  'countdown',
  'playing',
  'revealing',
  'tiebreaker_intro',
  'tiebreaker_playing',
  'tiebreaker_revealing',
] as const satisfies readonly BlindTestStatus[];
export type TimedStatus = (typeof TIMED_STATUSES)[number];

const LIVE_STATUSES = new Set<string>(['lobby', ...TIMED_STATUSES]);

export function isLiveStatus(status: string | undefined): boolean {
  return status !== undefined && LIVE_STATUSES.has(status);
}

export function isQuiz(game: Pick<BlindTestGame, 'gameType'>): boolean {
  return game.gameType === 'livequiz';
}

export function themeLabel(themeId: string | undefined): string {
  if (!themeId) return '';
  return BLINDTEST_THEME_LABELS[themeId] ?? themeId;
}

/** The theme shown for a game: the quiz's title or label, or the blind test's theme label. */
export function gameTheme(game: BlindTestGame): string {
  if (isQuiz(game)) return game.quizTitle || game.quizConfig?.theme || '';
  return themeLabel(game.config?.theme);
}

export function questionCount(game: BlindTestGame): number {
  return isQuiz(game) ? (game.quizConfig?.questionCount ?? 10) : (game.config?.questionCount ?? 5);
}

export function entryFee(game: BlindTestGame): number {
  return game.quizConfig?.entryFee ?? BLINDTEST_ENTRY_FEE;
}

export function minPlayers(game: BlindTestGame): number {
  return game.minPlayersForAutoStart || DEFAULT_MIN_PLAYERS;
}

export interface Prizes {
  pot: number;
  first: number;
  second: number;
  third: number;
}

/** 70 % of the pot goes to the podium (50/30/20, the rounding rest to the third). */
export function calculatePrizes(playerCount: number, entryFeeValue = BLINDTEST_ENTRY_FEE): Prizes {
  const pot = entryFeeValue * playerCount;
  const paid = Math.floor(BLINDTEST_REDISTRIBUTION_RATE * pot);
  const first = Math.floor(paid * BLINDTEST_PAYOUT.FIRST);
  const second = Math.floor(paid * BLINDTEST_PAYOUT.SECOND);
  return { pot, first, second, third: paid - first - second };
}

const ADMIN_ONLY = new Set<string>(['draft', 'generating', 'generation_failed']);
const STARTS_GRACE = new Set<string>(['scheduled', 'draft', 'generating', 'generation_failed']);
const UPCOMING_GRACE_MS = 10 * 60 * 1000;

/** The upcoming list as users see it: drafts for administrators, stale games dropped. */
export function filterUpcomingGames(
  games: BlindTestGame[],
  isAdminUser: boolean,
  now: Date = new Date(),
): BlindTestGame[] {
  return games.filter((g) => {
    if (!isAdminUser && ADMIN_ONLY.has(g.status)) return false;
    if (g.status === 'cancelled') return false;
    if (STARTS_GRACE.has(g.status)) {
      const at = toDateOrNull(g.scheduledAt)?.getTime() ?? 0;
      return at > now.getTime() - UPCOMING_GRACE_MS;
    }
    return true;
  });
}

/** Leaderboard order: score, then the server's rank, éclairs and right answers. */
export function rankPlayers(players: BlindTestPlayer[]): LeaderboardEntry[] {
  const sorted = [...players].sort((a, b) => {
    const byScore = (b.score ?? 0) - (a.score ?? 0);
    if (byScore !== 0) return byScore;
    if (a.rank !== undefined && b.rank !== undefined && a.rank !== b.rank) return a.rank - b.rank;
    const byEclairs = (b.fastestCorrect ?? 0) - (a.fastestCorrect ?? 0);
    if (byEclairs !== 0) return byEclairs;
    return (b.correctAnswers ?? 0) - (a.correctAnswers ?? 0);
  });
  return sorted.map((p, i) => ({
    uid: p.uid,
    displayName: p.displayName ?? '',
    photoURL: p.photoURL ?? null,
    score: p.score ?? 0,
    rank: i + 1,
    fastestCorrect: p.fastestCorrect ?? 0,
  }));
}

const DAYS = ['Dim', 'Lun', 'Mar', 'Mer', 'Jeu', 'Ven', 'Sam'];
const MONTHS = [
  'jan',
  'fév',
  'mar',
  'avr',
  'mai',
  'juin',
  'juil',
  'août',
  'sep',
  'oct',
  'nov',
  'déc',
];
const pad = (n: number) => String(n).padStart(2, '0');

/** "Jeu 18 déc · 12:30". */
export function formatGameDate(value: unknown): string {
  const d = toDateOrNull(value);
  if (!d) return '';
  return `${DAYS[d.getDay()]} ${d.getDate()} ${MONTHS[d.getMonth()]} · ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

/** "18 déc": the short day used by the past-games list. */
export function formatShortDay(value: unknown): string {
  const d = toDateOrNull(value);
  return d ? `${d.getDate()} ${MONTHS[d.getMonth()]}` : '';
}

/** Game page: "Dans 1j 3h", "Dans 2h05", "Dans 45 min", or nothing once started. */
export function formatTimeUntil(value: unknown, now: Date = new Date()): string {
  const at = toDateOrNull(value);
  if (!at) return '';
  const ms = at.getTime() - now.getTime();
  if (ms <= 0) return '';
  const minutes = Math.floor(ms / 60_000);
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  const mins = minutes % 60;
  if (days >= 1) return `Dans ${days}j ${hours}h`;
  if (hours >= 1) return `Dans ${hours}h${mins > 0 ? pad(mins) : ''}`;
  return `Dans ${mins} min`;
}

/** Dashboard card: "1j 3h", "3h05", "2h", "45 min"; empty once started. */
export function formatTimeLeft(value: unknown, now: Date = new Date()): string {
  const at = toDateOrNull(value);
  if (!at) return '';
  const ms = at.getTime() - now.getTime();
  if (ms <= 0) return '';
  const minutes = Math.floor(ms / 60_000);
  const days = Math.floor(minutes / 1440);
  const hours = Math.floor((minutes % 1440) / 60);
  const mins = minutes % 60;
  if (days > 0) return `${days}j ${hours}h`;
  if (hours > 0) return `${hours}h${mins > 0 ? pad(mins) : ''}`;
  return `${mins} min`;
}

const WEEKDAYS = ['dimanche', 'lundi', 'mardi', 'mercredi', 'jeudi', 'vendredi', 'samedi'];

/** "Tous les jeudis à 12h30" for a game of the organisation's recurring schedule. */
export function recurrenceLabel(value: unknown): string {
  const d = toDateOrNull(value);
  if (!d) return '';
  const minutes = d.getMinutes();
  return `Tous les ${WEEKDAYS[d.getDay()]}s à ${pad(d.getHours())}h${minutes ? pad(minutes) : ''}`;
}

export function rankMedal(rank: number): string {
  return rank === 1 ? '🥇' : rank === 2 ? '🥈' : rank === 3 ? '🥉' : String(rank);
}
