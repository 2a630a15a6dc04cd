// Monthly rankings kept by the backend: the activity ranking ("Rive Vedad"),
// the games ranking and the prize of the month. Months are keyed "YYYY-MM" on
// the user's local calendar.
import { callWithRetry, functions, httpsCallable } from '@/lib/backend';
import { type DataAccess, dataAccess } from '@/lib/checkin/backend-data';

export interface RankedPlayer {
  uid: string;
  displayName?: string;
  photoURL?: string | null;
  activityScore?: number;
  rank?: number;
  serviceName?: string;
  primaryServiceId?: string;
  wins?: number;
  gamesPlayed?: number;
}

export interface RankedTeam {
  serviceId: string;
  serviceName?: string;
  teamScore?: number;
  totalScore?: number;
}

export interface Leaderboard {
  individual?: RankedPlayer[];
  teams?: RankedTeam[];
}

export interface MonthlyPrize {
  title?: string;
  subtitle?: string;
  photoUrl?: string;
  audience?: string;
}

const leaderboardsPath = (orgId: string) => `orgs/${orgId}/leaderboards`;

export function monthKey(date: Date): string {
  return `${date.getFullYear()}-${String(date.getMonth() + 1).padStart(2, '0')}`;
}

export function getCurrentMonth(now: Date = new Date()): string {
  return monthKey(now);
}

function firstDayOf(month: string): Date {
  const [year, m] = month.split('-').map(Number);
  return new Date(year, m - 1, 1);
}

/** "mars 2025" for "2025-03", as the French locale writes it. */
export function formatMonthName(month: string): string {
  return firstDayOf(month).toLocaleDateString('fr-FR', { month: 'long', year: 'numeric' });
}

/** The month `delta` months away from `month`. */
export function shiftMonth(month: string, delta: number): string {
  const first = firstDayOf(month);
  return monthKey(new Date(first.getFullYear(), first.getMonth() + delta, 1));
}

/** The score a team row shows: the first of its scores present. */
export function teamPoints(team: RankedTeam): number {
  return team.teamScore ?? team.totalScore ?? 0;
}

const POINTS = new Intl.NumberFormat('fr-FR', { maximumFractionDigits: 1 });

/** "1 234,5" — points as French readers write them (narrow no-break space, decimal comma). */
export function formatPoints(points: number): string {
  return POINTS.format(points);
}

/** The rank a player row shows: the server's `rank` (equal scores share it), else its place. */
export function playerRanks(players: readonly RankedPlayer[]): number[] {
  return players.map((p, i) =>
    typeof p.rank === 'number' && Number.isInteger(p.rank) && p.rank > 0 ? p.rank : i + 1,
  );
}

/** Team ranks from their points, in list order: equal points share a rank, the next skips. */
export function teamRanks(teams: readonly RankedTeam[]): number[] {
  const ranks: number[] = [];
  teams.forEach((team, i) => {
    const tied = i > 0 && teamPoints(team) === teamPoints(teams[i - 1]);
    ranks.push(tied ? ranks[i - 1] : i + 1);
  });
  return ranks;
}

function watchLeaderboard(
  path: string,
  label: string,
  onData: (board: Leaderboard | null) => void,
  onError: (error: unknown) => void,
  data: DataAccess,
): () => void {
  return data.watchDocument(
    path,
    (doc) => onData(doc ? (doc.data as Leaderboard) : null),
    (error) => {
      console.error(label, error);
      onError(error);
    },
  );
}

export function subscribeToMonthlyLeaderboard(
  orgId: string,
  month: string,
  onData: (board: Leaderboard | null) => void,
  onError: (error: unknown) => void,
  data: DataAccess = dataAccess,
): () => void {
  return watchLeaderboard(
    `${leaderboardsPath(orgId)}/monthly_${month}`,
    '[leaderboard] Subscription error:',
    onData,
    onError,
    data,
  );
}

export function subscribeToBlindTestLeaderboard(
  orgId: string,
  onData: (board: Leaderboard | null) => void,
  onError: (error: unknown) => void,
  month?: string,
  data: DataAccess = dataAccess,
): () => void {
  const name = month ? `blindtest_${month}` : 'blindtest';
  return watchLeaderboard(
    `${leaderboardsPath(orgId)}/${name}`,
    '[leaderboard] BlindTest subscription error:',
    onData,
    onError,
    data,
  );
}

export async function refreshMonthlyLeaderboard(orgId: string): Promise<void> {
  const call = httpsCallable<{ orgId: string }, unknown>(functions, 'refreshMonthlyLeaderboard');
  await callWithRetry(() => call({ orgId }), 'refreshMonthlyLeaderboard');
}

/** This month's prize from the organisation's `moodAwardPrizes`, when it has a title. */
export function prizeOfMonth(prizes: unknown, month: string): MonthlyPrize | null {
  if (!prizes || typeof prizes !== 'object') return null;
  const entry = (prizes as Record<string, MonthlyPrize | undefined>)[month];
  return entry && typeof entry.title === 'string' && entry.title !== '' ? entry : null;
}
