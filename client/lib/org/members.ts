import { toDateOrNull } from '../time-values';
import type { TimeValue, User } from '../users/types';
import type { Invitation } from './types';

export type MemberStatus = 'active' | 'invited' | 'expired';

export interface OrgMember {
  id: string;
  orgId: string;
  status: MemberStatus;
  email: string;
  firstName: string;
  lastName: string;
  displayName: string;
  photoURL: string | null;
  // active members
  uid?: string;
  role?: string;
  isManager?: boolean;
  primaryServiceId?: string;
  serviceIds?: string[];
  lastActiveAt?: TimeValue;
  vodeRevus?: number;
  // invited people
  invitationId?: string;
  invitedAt?: Date | null;
  expiresAt?: Date | null;
  daysLeft?: number;
  remindersSentCount?: number;
  manualRemindersSentCount?: number;
  renewCount?: number;
}

const DAY_MS = 24 * 60 * 60 * 1000;
const STATUS_ORDER: Record<MemberStatus, number> = { active: 0, invited: 1, expired: 2 };
const collator = new Intl.Collator('fr', { sensitivity: 'base' });

function firstWord(text: string | undefined): string | undefined {
  const word = text?.trim().split(/\s+/)[0];
  return word ? word : undefined;
}

function activeMember(orgId: string, user: User): OrgMember {
  return {
    id: user.id,
    uid: user.id,
    orgId,
    status: 'active',
    email: user.email ?? '',
    firstName: user.firstName || user.pseudo || firstWord(user.displayName) || 'Collègue',
    lastName: user.lastName ?? '',
    displayName: user.pseudo || user.displayName || '',
    photoURL: user.photoURL ?? null,
    role: user.role,
    isManager: user.isManager,
    primaryServiceId: user.primaryServiceId,
    serviceIds: user.serviceIds,
    lastActiveAt: user.lastActiveAt,
    vodeRevus: user.vodeRevus,
  };
}

function invitedMember(orgId: string, inv: Invitation & { email: string }, now: Date): OrgMember {
  const expiresAt = toDateOrNull(inv.expiresAt);
  const expired = inv.status === 'expired' || (expiresAt !== null && expiresAt <= now);
  const firstName = inv.firstName?.trim() || inv.email.split('@')[0] || 'Collègue';
  const lastName = inv.lastName?.trim() ?? '';
  return {
    id: inv.id,
    orgId,
    status: expired ? 'expired' : 'invited',
    email: inv.email,
    firstName,
    lastName,
    displayName: lastName ? `${firstName} ${lastName}` : firstName,
    photoURL: null,
    invitationId: inv.id,
    invitedAt: toDateOrNull(inv.createdAt),
    expiresAt,
    daysLeft: expiresAt ? Math.ceil((expiresAt.getTime() - now.getTime()) / DAY_MS) : undefined,
    remindersSentCount: inv.remindersSent?.length ?? 0,
    manualRemindersSentCount: inv.manualRemindersSent?.length ?? 0,
    renewCount: inv.renewCount ?? 0,
  };
}

/**
 * Active users and (optionally) people still invited, as one list sorted by
 * status then name. An invitation for an address already present — a member
 * or an earlier invitation — is left out, so nobody is listed twice.
 */
export function buildMemberList(
  orgId: string,
  users: readonly User[],
  invitations: readonly Invitation[] | null,
  now: Date,
): OrgMember[] {
  const members = users.filter((u) => u.isActive === true).map((u) => activeMember(orgId, u));
  const seenEmails = new Set(members.map((m) => m.email.toLowerCase()).filter(Boolean));
  for (const inv of invitations ?? []) {
    if (inv.status === 'accepted' || inv.status === 'rejected' || !inv.email) continue;
    const key = inv.email.toLowerCase();
    if (seenEmails.has(key)) continue;
    seenEmails.add(key);
    members.push(invitedMember(orgId, inv as Invitation & { email: string }, now));
  }
  return members.sort(
    (a, b) =>
      STATUS_ORDER[a.status] - STATUS_ORDER[b.status] ||
      collator.compare(a.displayName, b.displayName),
  );
}
