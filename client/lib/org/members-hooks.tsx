import { createContext, type ReactNode, useContext, useEffect, useMemo, useState } from 'react';

import { useAuth } from '../auth/auth-provider';
import type { User } from '../users/types';
import { listOrgUsers } from '../users/user-service';
import { buildMemberList, type OrgMember } from './members';
import { subscribeToOpenInvitations, subscribeToOrgUsers } from './org-service';
import type { Invitation } from './types';

export type { OrgMember } from './members';

const UserNamesContext = createContext<Record<string, string>>({});

/** Names to show for colleagues, read once per organisation. */
export function UserNamesProvider({ children }: { children: ReactNode }) {
  const { orgId, uid, user } = useAuth();
  const [names, setNames] = useState<Record<string, string>>({});

  useEffect(() => {
    if (!orgId) return;
    let live = true;
    listOrgUsers(orgId).then(
      (users) => {
        if (!live) return;
        setNames(Object.fromEntries(users.map((u) => [u.id, u.displayName || u.pseudo || ''])));
      },
      () => live && setNames({}),
    );
    return () => {
      live = false;
    };
  }, [orgId]);

  const own = uid ? { [uid]: user?.displayName ?? '' } : {};
  return (
    <UserNamesContext.Provider value={{ ...names, ...own }}>{children}</UserNamesContext.Provider>
  );
}

export function useUserNames(): Record<string, string> {
  return useContext(UserNamesContext);
}

export interface OrgUserInfo {
  displayName: string;
  photoURL: string | null;
  firstName?: string;
  lastName?: string;
  serviceIds: string[];
  primaryServiceId?: string;
  role: string;
  isManager: boolean;
}

/** Directory of active colleagues by user id, read once. */
export function useOrgUsers(): {
  users: Record<string, OrgUserInfo>;
  isLoading: boolean;
  error: Error | null;
} {
  const { orgId } = useAuth();
  const [result, setResult] = useState<{
    key: string | null;
    users: Record<string, OrgUserInfo>;
    error: Error | null;
  }>({
    key: null,
    users: {},
    error: null,
  });

  useEffect(() => {
    if (!orgId) return;
    let live = true;
    listOrgUsers(orgId).then(
      (list) => {
        if (!live) return;
        const users = Object.fromEntries(list.map((u) => [u.id, toInfo(u)]));
        setResult({ key: orgId, users, error: null });
      },
      (error: unknown) => {
        if (live)
          setResult({
            key: orgId,
            users: {},
            error: error instanceof Error ? error : new Error(String(error)),
          });
      },
    );
    return () => {
      live = false;
    };
  }, [orgId]);

  const fresh = result.key === orgId;
  return {
    users: fresh ? result.users : {},
    isLoading: !!orgId && !fresh,
    error: fresh ? result.error : null,
  };
}

function toInfo(u: User): OrgUserInfo {
  return {
    displayName: u.displayName ?? '',
    photoURL: u.photoURL ?? null,
    firstName: u.firstName,
    lastName: u.lastName,
    serviceIds: u.serviceIds ?? [],
    primaryServiceId: u.primaryServiceId,
    role: u.role,
    isManager: u.isManager === true,
  };
}

interface LiveMembers {
  key: string;
  users: User[] | null;
  invitations: Invitation[] | null;
  error: Error | null;
}

export interface OrgMembers {
  members: OrgMember[];
  allMembers: OrgMember[];
  isLoading: boolean;
  error: Error | null;
}

function codeOf(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  return typeof code === 'string' ? code.replace(/^[a-z]+\//, '') : '';
}

/** Colleagues (everyone but the signed-in user), optionally with people still invited. */
export function useOrgMembers({ includeInvited = false } = {}): OrgMembers {
  const { orgId, uid } = useAuth();
  const key = orgId ? `${orgId}|${includeInvited}` : null;
  const [live, setLive] = useState<LiveMembers | null>(null);

  useEffect(() => {
    if (!orgId || !key) return;
    const update = (patch: Partial<Omit<LiveMembers, 'key'>>) =>
      setLive((s) => ({
        ...(s?.key === key ? s : { key, users: null, invitations: null, error: null }),
        ...patch,
      }));
    const fail = (e: unknown) => update({ error: e instanceof Error ? e : new Error(String(e)) });
    const stopUsers = subscribeToOrgUsers(orgId, (users) => update({ users }), fail);
    const stopInvitations = includeInvited
      ? subscribeToOpenInvitations(
          orgId,
          (invitations) => update({ invitations }),
          (e) => {
            // Only some roles may read invitations; for everyone else the list is just empty.
            if (codeOf(e) === 'permission-denied') update({ invitations: [] });
            else fail(e);
          },
        )
      : () => undefined;
    return () => {
      stopUsers();
      stopInvitations();
    };
  }, [orgId, includeInvited, key]);

  const current = live?.key === key ? live : null;
  const users = current?.users ?? null;
  const invitations = current?.invitations ?? null;
  const error = current?.error ?? null;
  const ready = users !== null && (!includeInvited || invitations !== null);
  const result = useMemo(() => {
    if (!ready || !orgId || !users) return { members: [], allMembers: [] };
    const allMembers = buildMemberList(
      orgId,
      users,
      includeInvited ? invitations : null,
      new Date(),
    );
    return { allMembers, members: allMembers.filter((m) => m.id !== uid) };
  }, [ready, orgId, users, invitations, includeInvited, uid]);

  return { ...result, isLoading: !!orgId && !ready && !error, error };
}
