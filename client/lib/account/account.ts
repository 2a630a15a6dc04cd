// The account screen's rules: where an avatar is stored, when a pseudonym may
// be confirmed, and when the deletion of the account may go ahead.
import { functions, getDownloadURL, httpsCallable, ref, storage, uploadBytes } from '@/lib/backend';
import { countChars } from '@/lib/format';
import { PSEUDO_MAX, PSEUDO_MIN, updateUserPhoto } from '@/lib/users/user-service';

export const AVATAR_CACHE_CONTROL = 'public, max-age=31536000';

/**
 * The file name's part after its last dot; the whole name without a dot; "jpg"
 * for no name. Only letters and digits are kept, so a crafted name can never
 * add folders to the stored object's path.
 */
export function avatarExtension(fileName: string): string {
  const dot = fileName.lastIndexOf('.');
  const extension = (dot === -1 ? fileName : fileName.slice(dot + 1)).replace(
    /[^\p{L}\p{N}]/gu,
    '',
  );
  return extension === '' ? 'jpg' : extension;
}

export function avatarPath(orgId: string, uid: string, fileName: string, nowMs: number): string {
  return `orgs/${orgId}/users/${uid}/avatar/avatar_${nowMs}.${avatarExtension(fileName)}`;
}

/** Whether the pseudonym editor's confirm button may be pressed. */
export function canConfirmPseudo(text: string, saving: boolean): boolean {
  const length = countChars(text.trim());
  return !saving && length >= PSEUDO_MIN && length <= PSEUDO_MAX;
}

/** The typed confirmation must be the user's own e-mail (case and surrounding spaces aside). */
export function canConfirmDeletion(typed: string, email: string | null | undefined): boolean {
  const expected = (email ?? '').toLowerCase();
  return expected !== '' && typed.trim().toLowerCase() === expected;
}

/** The initials of the profile avatar: the first two characters of the name, in capitals. */
export function profileInitials(pseudo?: string, displayName?: string): string {
  const name = pseudo || displayName || '';
  return name ? name.slice(0, 2).toUpperCase() : '?';
}

export async function uploadAvatar(orgId: string, uid: string, file: File): Promise<void> {
  const path = avatarPath(orgId, uid, file.name, Date.now());
  const target = ref(storage, path);
  await uploadBytes(target, file, {
    contentType: file.type || undefined,
    cacheControl: AVATAR_CACHE_CONTROL,
  });
  const url = await getDownloadURL(target);
  await updateUserPhoto(orgId, uid, url, path);
}

/** Erases the account on the server. Called once, without the retry wrapper. */
export async function deleteMyAccount(): Promise<void> {
  await httpsCallable<Record<string, never>, unknown>(functions, 'deleteMyAccount')({});
}
