import {
  createContext,
  type ReactNode,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
} from 'react';

import type { User } from '../users/types';
import { getUser, subscribeToUser } from '../users/user-service';
import { signOutAccount, subscribeToAccount } from './auth-service';

export interface AuthState {
  isLoading: boolean;
  isAuthenticated: boolean;
  uid: string | null;
  user: User | null;
  orgId: string | null;
  error: Error | null;
  noOrgClaim: boolean;
}

export interface Session extends AuthState {
  signOut: () => Promise<void>;
  refreshUser: () => Promise<void>;
}

export interface RequiredSession extends Session {
  uid: string;
  user: User;
  orgId: string;
}

export const NO_ORG_MESSAGE =
  "Vous n'êtes pas encore assigné à une organisation. Contactez votre administrateur.";
export const USER_NOT_FOUND_MESSAGE = 'User not found in organization';

const INITIAL: AuthState = {
  isLoading: true,
  isAuthenticated: false,
  uid: null,
  user: null,
  orgId: null,
  error: null,
  noOrgClaim: false,
};
const SIGNED_OUT: AuthState = { ...INITIAL, isLoading: false };

const AuthContext = createContext<Session | null>(null);

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error));
}

export function AuthProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AuthState>(INITIAL);
  // Callbacks may land in any order, so every update merges into the latest state.
  const merge = useCallback(
    (patch: Partial<AuthState>) => setState((s) => ({ ...s, ...patch })),
    [],
  );

  useEffect(() => {
    let generation = 0;
    const stop = subscribeToAccount((account) => {
      const mine = ++generation;
      if (!account) {
        setState(SIGNED_OUT);
        return;
      }
      console.log('[AuthContext] Firebase user authenticated:', account.uid);
      account.getClaims().then(
        (claims) => {
          if (mine !== generation) return;
          console.log('[AuthContext] Token claims:', claims);
          const orgId = typeof claims.orgId === 'string' && claims.orgId ? claims.orgId : null;
          if (orgId) {
            merge({ isAuthenticated: true, uid: account.uid, orgId, noOrgClaim: false });
          } else {
            console.log('[AuthContext] No orgId claim found - user not assigned to organization');
            merge({
              isLoading: false,
              isAuthenticated: true,
              uid: account.uid,
              user: null,
              orgId: null,
              noOrgClaim: true,
              error: new Error(NO_ORG_MESSAGE),
            });
          }
        },
        (error: unknown) => {
          if (mine !== generation) return;
          console.error('[AuthContext] Error getting token:', error);
          merge({
            isAuthenticated: true,
            uid: account.uid,
            error: asError(error),
            isLoading: false,
          });
        },
      );
    });
    return () => {
      generation++;
      stop();
    };
  }, [merge]);

  const { uid, orgId } = state;
  useEffect(() => {
    if (!uid || !orgId) return;
    console.log(`[AuthContext] Loading user from Firestore: ${uid} in org ${orgId}`);
    return subscribeToUser(
      orgId,
      uid,
      (user) => {
        if (!user) console.log('[AuthContext] User not found in Firestore');
        merge({
          user,
          isLoading: false,
          error: user ? null : new Error(USER_NOT_FOUND_MESSAGE),
        });
      },
      (error) => {
        console.error('[AuthContext] Firestore error:', error);
        merge({ error: asError(error), isLoading: false });
      },
    );
  }, [uid, orgId, merge]);

  const signOut = useCallback(async () => {
    try {
      await signOutAccount();
    } catch (error) {
      merge({ error: asError(error) });
      throw error;
    }
  }, [merge]);

  const refreshUser = useCallback(async () => {
    if (!uid || !orgId) return;
    try {
      merge({ user: await getUser(orgId, uid), error: null });
    } catch (error) {
      merge({ error: asError(error) });
    }
  }, [uid, orgId, merge]);

  const session = useMemo(
    () => ({ ...state, signOut, refreshUser }),
    [state, signOut, refreshUser],
  );
  return <AuthContext.Provider value={session}>{children}</AuthContext.Provider>;
}

export function useAuth(): Session {
  const session = useContext(AuthContext);
  if (!session) throw new Error('useAuth must be used within an AuthProvider');
  return session;
}

/** The session of a signed-in page: fails unless uid, user and orgId are all known. */
export function useRequiredAuth(): RequiredSession {
  const session = useAuth();
  if (!session.uid || !session.user || !session.orgId) {
    throw new Error('User must be authenticated to access this component');
  }
  return session as RequiredSession;
}
