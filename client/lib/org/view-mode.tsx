import {
  createContext,
  type ReactNode,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useState,
} from 'react';
import { useLocation, useNavigate } from 'react-router';

import { useAuth } from '../auth/auth-provider';
import { isAdmin } from '../users/types';
import { subscribeToManagerScope } from './org-service';
import { useOrg } from './org-provider';
import type { ViewMode } from './types';
import {
  allowedServiceIds as computeAllowed,
  canAccessManagerMode as computeCanAccess,
  defaultServiceId as computeDefault,
  type ManagerScope,
  readsManagerScope,
  viewModeForPath,
} from './view-scope';

export interface ViewModeContextValue {
  viewMode: ViewMode;
  canAccessManagerMode: boolean;
  enterManagerMode: () => void;
  enterUserMode: () => void;
  toggleViewMode: () => void;
  allowedServiceIds: string[];
  showGlobalOption: boolean;
  defaultServiceId: string | null;
  isManagerScopeLoading: boolean;
}

const ViewModeContext = createContext<ViewModeContextValue | null>(null);

export const MANAGER_HOME = '/manager/live';
export const USER_HOME = '/dashboard';

export function ViewModeProvider({ children }: { children: ReactNode }) {
  const { user, uid, orgId } = useAuth();
  const { services } = useOrg();
  const { pathname } = useLocation();
  const navigate = useNavigate();
  // The path leads: a "/manager" page is the manager view, any other page the employee view.
  const viewMode: ViewMode = viewModeForPath(pathname);
  const [scope, setScope] = useState<{ key: string; value: ManagerScope | null } | null>(null);

  const scopeKey = readsManagerScope(user) && orgId && uid ? `${orgId}/${uid}` : null;
  useEffect(() => {
    if (!scopeKey || !orgId || !uid) return;
    return subscribeToManagerScope(
      orgId,
      uid,
      (value) => setScope({ key: scopeKey, value }),
      (error) => {
        console.error('[managerScopes] Subscription error:', error);
        setScope({ key: scopeKey, value: null });
      },
    );
  }, [scopeKey, orgId, uid]);

  const currentScope = scope && scope.key === scopeKey ? scope.value : null;
  const isManagerScopeLoading = scopeKey !== null && scope?.key !== scopeKey;
  const canAccess = computeCanAccess(user);
  const allowed = useMemo(
    () => computeAllowed(user, services, currentScope),
    [user, services, currentScope],
  );

  const enterManagerMode = useCallback(() => {
    if (!canAccess) return;
    navigate(MANAGER_HOME);
  }, [canAccess, navigate]);
  const enterUserMode = useCallback(() => {
    navigate(USER_HOME);
  }, [navigate]);
  const toggleViewMode = useCallback(
    () => (viewMode === 'manager' ? enterUserMode() : enterManagerMode()),
    [viewMode, enterUserMode, enterManagerMode],
  );

  const value = useMemo<ViewModeContextValue>(
    () => ({
      viewMode,
      canAccessManagerMode: canAccess,
      enterManagerMode,
      enterUserMode,
      toggleViewMode,
      allowedServiceIds: allowed,
      showGlobalOption: isAdmin(user),
      defaultServiceId: computeDefault(user, allowed),
      isManagerScopeLoading,
    }),
    [
      viewMode,
      canAccess,
      enterManagerMode,
      enterUserMode,
      toggleViewMode,
      allowed,
      user,
      isManagerScopeLoading,
    ],
  );
  return <ViewModeContext.Provider value={value}>{children}</ViewModeContext.Provider>;
}

export function useViewMode(): ViewModeContextValue {
  const value = useContext(ViewModeContext);
  if (!value) throw new Error('useViewMode must be used within a ViewModeProvider');
  return value;
}
