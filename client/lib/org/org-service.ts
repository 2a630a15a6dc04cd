import { COLLECTIONS } from '@/lib/backend';

import { watchCollection, watchDoc } from '../data/documents';
import type { User } from '../users/types';
import type { Invitation, Org, Service } from './types';
import type { ManagerScope } from './view-scope';

export function subscribeToOrg(
  orgId: string,
  onData: (org: Org | null) => void,
  onError: (error: unknown) => void,
): () => void {
  return watchDoc<Org>(`${COLLECTIONS.orgs}/${orgId}`, onData, onError);
}

export function subscribeToServices(
  orgId: string,
  onData: (services: Service[]) => void,
  onError?: (error: unknown) => void,
): () => void {
  return watchCollection<Service>(COLLECTIONS.services(orgId), [], onData, onError);
}

export function subscribeToManagerScope(
  orgId: string,
  uid: string,
  onData: (scope: ManagerScope | null) => void,
  onError: (error: unknown) => void,
): () => void {
  return watchDoc<ManagerScope>(`${COLLECTIONS.managerScopes(orgId)}/${uid}`, onData, onError);
}

export function subscribeToOrgUsers(
  orgId: string,
  onData: (users: User[]) => void,
  onError: (error: unknown) => void,
): () => void {
  return watchCollection<User>(COLLECTIONS.users(orgId), [], onData, onError);
}

/** Invitations still worth showing: pending ones and those already marked expired. */
export function subscribeToOpenInvitations(
  orgId: string,
  onData: (invitations: Invitation[]) => void,
  onError: (error: unknown) => void,
): () => void {
  return watchCollection<Invitation>(
    COLLECTIONS.invitations(orgId),
    [['status', 'in', ['pending', 'expired']]],
    onData,
    onError,
  );
}
