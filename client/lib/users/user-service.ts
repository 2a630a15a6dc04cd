import { COLLECTIONS, FirestoreServiceError } from '@/lib/backend';
import { countChars } from '@/lib/format';

import { patchDoc, readCollection, readDoc, serverTime, watchDoc } from '../data/documents';
import type { User } from './types';

export { isAdmin } from './types';

const userPath = (orgId: string, uid: string) => `${COLLECTIONS.users(orgId)}/${uid}`;

export async function getUser(orgId: string, uid: string): Promise<User> {
  const path = userPath(orgId, uid);
  const user = await readDoc<User>(path);
  if (!user) throw new FirestoreServiceError(`User not found: ${uid}`, 'not-found', path);
  return user;
}

export function subscribeToUser(
  orgId: string,
  uid: string,
  onData: (user: User | null) => void,
  onError?: (error: unknown) => void,
): () => void {
  return watchDoc<User>(userPath(orgId, uid), onData, onError);
}

/** Active users of the organisation, sorted by full name. */
export async function listOrgUsers(orgId: string): Promise<User[]> {
  const users = await readCollection<User>(COLLECTIONS.users(orgId), [['isActive', '==', true]]);
  return users.sort((a, b) => (a.displayName ?? '').localeCompare(b.displayName ?? '', 'fr'));
}

export function markFeatureSeen(orgId: string, uid: string, featureKey: string): Promise<void> {
  return patchDoc(userPath(orgId, uid), {
    [`featuresSeen.${featureKey}`]: true,
    updatedAt: serverTime(),
  });
}

export const PSEUDO_MIN = 3;
export const PSEUDO_MAX = 50;

export async function updateUserPseudo(orgId: string, uid: string, pseudo: string): Promise<void> {
  const path = userPath(orgId, uid);
  const trimmed = pseudo.trim();
  const length = countChars(trimmed);
  if (length < PSEUDO_MIN || length > PSEUDO_MAX) {
    throw new FirestoreServiceError(
      'Le pseudo doit faire entre 3 et 50 caractères',
      'invalid-argument',
      path,
    );
  }
  await patchDoc(path, { pseudo: trimmed, updatedAt: serverTime() });
}

export function updateUserPhoto(
  orgId: string,
  uid: string,
  photoURL: string | null,
  photoPath: string | null,
): Promise<void> {
  return patchDoc(userPath(orgId, uid), { photoURL, photoPath, updatedAt: serverTime() });
}
