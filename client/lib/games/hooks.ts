// Providers of the live-game screens: the game lists and the leaderboards.
import { useEffect, useMemo, useState } from 'react';

import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { errorCodeAndMessage } from '@/lib/backend/errors';
import { isAdmin } from '@/lib/users/types';

import {
  type BlindTestGame,
  type BlindTestPlayer,
  filterUpcomingGames,
  type LeaderboardEntry,
  rankPlayers,
} from './blindtest';
import {
  subscribeToAllPlayers,
  subscribeToFinishedGames,
  subscribeToMyPlayer,
  subscribeToTopPlayers,
  subscribeToUpcomingGames,
} from './blindtest-service';

export type GamesError = 'addon_disabled' | 'index_missing' | 'unknown';

export function classifyListError(error: unknown): GamesError {
  const { code, message } = errorCodeAndMessage(error);
  const bare = code.replace(/^[a-z]+\//, '');
  if (bare === 'permission-denied') return 'addon_disabled';
  if (bare === 'failed-precondition' && message.toLowerCase().includes('index')) {
    return 'index_missing';
  }
  return 'unknown';
}

function logListError(kind: GamesError, error: unknown) {
  if (kind === 'addon_disabled') console.debug('[BlindTest] Games unavailable:', error);
  else console.error('[BlindTest] Games subscription error:', error);
}

export function useBlindTestGames(): {
  upcomingGames: BlindTestGame[];
  pastGames: BlindTestGame[];
  isLoading: boolean;
  error: GamesError | null;
} {
  const { orgId, user } = useRequiredAuth();
  const admin = isAdmin(user);
  const [upcoming, setUpcoming] = useState<BlindTestGame[] | null>(null);
  const [past, setPast] = useState<BlindTestGame[] | null>(null);
  const [error, setError] = useState<GamesError | null>(null);
  // Re-filtered each minute so a stale "scheduled" game leaves the list on its own.
  const [now, setNow] = useState(() => new Date());

  useEffect(() => {
    const fail = (e: unknown) => {
      const kind = classifyListError(e);
      logListError(kind, e);
      setError(kind);
    };
    const stopUpcoming = subscribeToUpcomingGames(
      orgId,
      (games) => {
        setUpcoming(games);
        setError(null);
      },
      (e) => {
        fail(e);
        setUpcoming([]);
      },
    );
    const stopPast = subscribeToFinishedGames(orgId, 10, setPast, (e) => {
      fail(e);
      setPast([]);
    });
    const tick = setInterval(() => setNow(new Date()), 60_000);
    return () => {
      stopUpcoming();
      stopPast();
      clearInterval(tick);
    };
  }, [orgId]);

  const upcomingGames = useMemo(
    () => filterUpcomingGames(upcoming ?? [], admin, now),
    [upcoming, admin, now],
  );
  return {
    upcomingGames,
    pastGames: past ?? [],
    isLoading: upcoming === null || past === null,
    error,
  };
}

const THROTTLE_MS = 500;

/** Delivers at most one value every 500 ms; the newest value trails a busy period. */
export function throttled<T>(deliver: (value: T) => void, intervalMs = THROTTLE_MS) {
  let last = 0;
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pending: T | undefined;
  const push = (value: T) => {
    const now = Date.now();
    if (!timer && now - last >= intervalMs) {
      last = now;
      deliver(value);
      return;
    }
    pending = value;
    if (!timer) {
      timer = setTimeout(
        () => {
          timer = null;
          last = Date.now();
          deliver(pending as T);
        },
        intervalMs - (now - last),
      );
    }
  };
  const cancel = () => {
    if (timer) clearTimeout(timer);
    timer = null;
  };
  return { push, cancel };
}

function isPermissionError(error: unknown): boolean {
  return errorCodeAndMessage(error).code.replace(/^[a-z]+\//, '') === 'permission-denied';
}

function logPlayersError(error: unknown) {
  if (!isPermissionError(error)) console.error('[BlindTest] Players subscription error:', error);
}

function myRankOf(board: LeaderboardEntry[], uid: string): number | null {
  return board.find((e) => e.uid === uid)?.rank ?? null;
}

/** During play: the top 10 and the user's own player document. */
export function useBlindTestPlayers(gameId: string | null | undefined) {
  const { orgId, uid } = useRequiredAuth();
  const [players, setPlayers] = useState<BlindTestPlayer[]>([]);
  const [myPlayer, setMyPlayer] = useState<BlindTestPlayer | null>(null);
  const [isLoading, setLoading] = useState(Boolean(gameId));

  useEffect(() => {
    if (!gameId) return;
    const throttle = throttled<BlindTestPlayer[]>((list) => {
      setPlayers(list);
      setLoading(false);
    });
    const stopTop = subscribeToTopPlayers(orgId, gameId, 10, throttle.push, (e) => {
      logPlayersError(e);
      setLoading(false);
    });
    const stopMine = subscribeToMyPlayer(orgId, gameId, uid, setMyPlayer, logPlayersError);
    return () => {
      throttle.cancel();
      stopTop();
      stopMine();
    };
  }, [orgId, uid, gameId]);

  const leaderboard = useMemo(() => rankPlayers(players), [players]);
  return {
    players: leaderboard,
    myPlayer,
    leaderboard,
    myRank: myRankOf(leaderboard, uid),
    isLoading,
  };
}

/** Once finished: everybody (at most 200). With no game id it reads nothing. */
export function useBlindTestAllPlayers(gameId: string | null | undefined) {
  const { orgId, uid } = useRequiredAuth();
  const [players, setPlayers] = useState<BlindTestPlayer[]>([]);
  // The game whose list arrived (or failed): loading lasts until it is the one asked for.
  const [loadedFor, setLoadedFor] = useState<string | null>(null);

  useEffect(() => {
    if (!gameId) return;
    const throttle = throttled<BlindTestPlayer[]>((list) => {
      setPlayers(list);
      setLoadedFor(gameId);
    });
    const stop = subscribeToAllPlayers(orgId, gameId, throttle.push, (e) => {
      logPlayersError(e);
      setLoadedFor(gameId);
    });
    return () => {
      throttle.cancel();
      stop();
    };
  }, [orgId, gameId]);

  const leaderboard = useMemo(() => (gameId ? rankPlayers(players) : []), [players, gameId]);
  const myPlayer = leaderboard.find((e) => e.uid === uid) ?? null;
  return {
    players: leaderboard,
    leaderboard,
    myRank: myRankOf(leaderboard, uid),
    myPlayer,
    isLoading: Boolean(gameId) && loadedFor !== gameId,
  };
}
