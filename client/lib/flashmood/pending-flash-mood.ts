// Which flash mood the user is asked to answer: the newest active one they did
// not create, addressed to them (a service audience reaches every sub-service),
// and not answered yet.
import { useEffect, useMemo, useState } from 'react';

import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useOrg } from '@/lib/org/org-provider';
import { withDescendants } from '@/lib/org/service-tree';
import type { Service } from '@/lib/org/types';

import {
  checkUserResponse,
  type FlashMood,
  subscribeToActiveFlashMoods,
} from './flashmood-service';

export function isAddressedTo(
  flashMood: FlashMood,
  uid: string,
  userServiceIds: readonly string[],
  services: readonly Service[],
): boolean {
  if (flashMood.createdBy === uid) return false;
  if (flashMood.audienceType !== 'services' || flashMood.audienceServiceIds.length === 0) {
    return true;
  }
  const audience = new Set(
    flashMood.audienceServiceIds.flatMap((id) => withDescendants(id, services)),
  );
  return userServiceIds.some((id) => audience.has(id));
}

/** The first flash mood of `candidates` (newest first) the user has not answered. */
export async function choosePendingFlashMood(
  candidates: readonly FlashMood[],
  hasAnswered: (flashMood: FlashMood) => Promise<boolean>,
): Promise<FlashMood | null> {
  for (const flashMood of candidates) {
    if (!(await hasAnswered(flashMood))) return flashMood;
  }
  return null;
}

export function userServiceIdsOf(user: { serviceIds?: string[]; primaryServiceId?: string }) {
  const ids = [...(user.serviceIds ?? [])];
  if (user.primaryServiceId && !ids.includes(user.primaryServiceId))
    ids.push(user.primaryServiceId);
  return ids;
}

/** The pending flash mood, chosen again whenever the active list, the user or their services change. */
export function usePendingFlashMood(): { isLoading: boolean; pending: FlashMood | null } {
  const { uid, orgId, user } = useRequiredAuth();
  const { services } = useOrg();
  const [active, setActive] = useState<{ key: string; list: FlashMood[] } | null>(null);
  const [choice, setChoice] = useState<{ for: FlashMood[]; pending: FlashMood | null } | null>(
    null,
  );
  const serviceKey = userServiceIdsOf(user).join(',');

  useEffect(() => {
    return subscribeToActiveFlashMoods(
      orgId,
      (list) => setActive({ key: orgId, list }),
      () => setActive({ key: orgId, list: [] }),
    );
  }, [orgId]);

  const candidates = useMemo(() => {
    if (!active || active.key !== orgId) return null;
    const userServices = serviceKey ? serviceKey.split(',') : [];
    return active.list.filter((f) => isAddressedTo(f, uid, userServices, services));
  }, [active, orgId, uid, serviceKey, services]);

  useEffect(() => {
    if (!candidates) return;
    let current = true;
    choosePendingFlashMood(candidates, (f) =>
      checkUserResponse(orgId, f.id, uid).catch(() => true),
    ).then((pending) => current && setChoice({ for: candidates, pending }));
    return () => {
      current = false;
    };
  }, [candidates, orgId, uid]);

  // While a new choice runs, the last one stays unless it left the list.
  if (!candidates || !choice) return { isLoading: true, pending: null };
  const pending = choice.pending && candidates.includes(choice.pending) ? choice.pending : null;
  return { isLoading: false, pending };
}
