import { useEffect, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';
import { dataAccess, WELLBEING_PATHS } from '@/lib/checkin/backend-data';

import type { EngagementSnapshot } from './levels';

export function subscribeToMyPulse(
  orgId: string,
  uid: string,
  onData: (snapshot: EngagementSnapshot | null) => void,
  onError: (error: unknown) => void,
): () => void {
  return dataAccess.watchDocument(
    WELLBEING_PATHS.engagement(orgId, uid),
    (doc) => onData(doc ? (doc.data as unknown as EngagementSnapshot) : null),
    onError,
  );
}

/** The signed-in user's engagement snapshot, followed live. */
export function useMyPulse(): {
  isLoading: boolean;
  snapshot: EngagementSnapshot | null;
  error: unknown;
} {
  const { uid, orgId } = useAuth();
  const key = uid && orgId ? `${orgId}/${uid}` : null;
  const [state, setState] = useState<{
    key: string;
    snapshot: EngagementSnapshot | null;
    error: unknown;
  } | null>(null);

  useEffect(() => {
    if (!uid || !orgId) return;
    const key = `${orgId}/${uid}`;
    return subscribeToMyPulse(
      orgId,
      uid,
      (snapshot) => setState({ key, snapshot, error: null }),
      (error) => {
        console.error('[engagement] subscription error:', error);
        setState({ key, snapshot: null, error });
      },
    );
  }, [uid, orgId]);

  if (!key) return { isLoading: false, snapshot: null, error: null };
  const current = state?.key === key ? state : null;
  return {
    isLoading: current === null,
    snapshot: current?.snapshot ?? null,
    error: current?.error ?? null,
  };
}
