import { isAdmin, isManagerLike, type User } from '../users/types';
import { withDescendants } from './service-tree';
import type { Service, ViewMode } from './types';

export interface ManagerScope {
  allServiceIds?: readonly string[];
}

/** The view a path asks for: the manager space lives under "/manager". */
export function viewModeForPath(pathname: string): ViewMode {
  return pathname === '/manager' || pathname.startsWith('/manager/') ? 'manager' : 'user';
}

export function canAccessManagerMode(user: User | null): boolean {
  return isAdmin(user) || isManagerLike(user);
}

/** Only the "manager" role has a scope document; the flag alone never reads one. */
export function readsManagerScope(user: User | null): boolean {
  return user?.role === 'manager';
}

/**
 * Services whose statistics the user may see in the manager view, by the
 * first rule that applies: admin → all; scoped manager → the scope; manager
 * with a primary service → it and its descendants; other manager → all.
 */
export function allowedServiceIds(
  user: User | null,
  activeServices: readonly Service[],
  scope: ManagerScope | null,
): string[] {
  if (!user) return [];
  const all = activeServices.map((s) => s.id);
  if (isAdmin(user)) return all;
  if (!isManagerLike(user)) return [];
  if (scope?.allServiceIds && scope.allServiceIds.length > 0) return [...scope.allServiceIds];
  if (user.primaryServiceId) return withDescendants(user.primaryServiceId, activeServices);
  return all;
}

export function defaultServiceId(user: User | null, allowed: readonly string[]): string | null {
  if (!user || isAdmin(user)) return null;
  const primary = user.primaryServiceId ?? null;
  if (primary && allowed.includes(primary)) return primary;
  return allowed[0] ?? primary;
}
