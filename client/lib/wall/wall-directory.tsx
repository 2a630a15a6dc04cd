// What the wall's texts refer to, loaded once for everything inside the wall:
// the colleague directory, the services, this month's ranking and the
// upcoming live games.
import { createContext, type ReactNode, useContext, useEffect, useMemo, useState } from 'react';

import { db } from '@/lib/backend';
import { collection, onSnapshot, orderBy, query, where } from '@/lib/backend/db';

import { useAuth } from '../auth/auth-provider';
import { type OrgUserInfo, useOrgUsers } from '../org/members-hooks';
import { useOrg } from '../org/org-provider';
import type { ServiceNode } from '../org/types';
import { useLeaderboard } from '../rankings/hooks';
import { getCurrentMonth, type RankedPlayer } from '../rankings/rankings';
import type { DirectoryUser, UpcomingGame } from './suggestions';

export interface WallDirectory {
  users: Record<string, OrgUserInfo>;
  directory: DirectoryUser[];
  serviceTree: ServiceNode[];
  ranking: RankedPlayer[];
  games: UpcomingGame[];
  serviceName: (id: string | undefined) => string | undefined;
}

const EMPTY: WallDirectory = {
  users: {},
  directory: [],
  serviceTree: [],
  ranking: [],
  games: [],
  serviceName: () => undefined,
};

const DirectoryContext = createContext<WallDirectory>(EMPTY);

const UPCOMING_STATUSES = [
  'scheduled',
  'lobby',
  'countdown',
  'playing',
  'revealing',
  'tiebreaker_intro',
  'tiebreaker_playing',
  'tiebreaker_revealing',
];

interface GameDoc {
  gameType?: string;
  quizTitle?: string;
  quizConfig?: { theme?: string };
  config?: { theme?: string };
}

function useUpcomingGames(): UpcomingGame[] {
  const { orgId } = useAuth();
  const [games, setGames] = useState<UpcomingGame[]>([]);
  useEffect(() => {
    if (!orgId) return;
    const q = query(
      collection(db, `orgs/${orgId}/addons/blindtest/games`),
      where('status', 'in', UPCOMING_STATUSES),
      orderBy('scheduledAt', 'asc'),
    );
    return onSnapshot(
      q,
      (snap) =>
        setGames(
          snap.docs.map((d) => {
            const g = (d.data() ?? {}) as GameDoc;
            const quiz = g.gameType === 'livequiz';
            return {
              id: d.id,
              title: quiz ? 'Quiz' : 'Blind Test',
              theme: (quiz ? g.quizTitle || g.quizConfig?.theme : g.config?.theme) ?? '',
            };
          }),
        ),
      // Games are an add-on: without it, "#" simply suggests nothing.
      () => setGames([]),
    );
  }, [orgId]);
  return games;
}

export function WallDirectoryProvider({ children }: { children: ReactNode }) {
  const { users } = useOrgUsers();
  const { serviceTree, getServiceById } = useOrg();
  const { leaderboard } = useLeaderboard('monthly', getCurrentMonth());
  const games = useUpcomingGames();
  const value = useMemo<WallDirectory>(
    () => ({
      users,
      directory: Object.entries(users).map(([uid, u]) => ({
        uid,
        displayName: u.displayName,
        photoURL: u.photoURL,
        serviceIds: u.serviceIds,
        primaryServiceId: u.primaryServiceId,
      })),
      serviceTree,
      ranking: leaderboard?.individual ?? [],
      games,
      serviceName: (id) => (id ? getServiceById(id)?.name : undefined),
    }),
    [users, serviceTree, leaderboard, games, getServiceById],
  );
  return <DirectoryContext.Provider value={value}>{children}</DirectoryContext.Provider>;
}

export function useWallDirectory(): WallDirectory {
  return useContext(DirectoryContext);
}
