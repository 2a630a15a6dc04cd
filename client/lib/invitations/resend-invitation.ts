import { functions, httpsCallable } from '@/lib/backend';

export interface ResendInvitationResult {
  success: boolean;
  [field: string]: unknown;
}

const MESSAGES: Record<string, string> = {
  unauthenticated: 'Tu dois être connecté pour relancer une invitation.',
  'invalid-argument': 'Informations manquantes, réessaie depuis la liste.',
  'not-found': "Cette invitation n'existe plus.",
  'permission-denied': "Tu n'es pas membre actif de cette organisation.",
  'failed-precondition': 'Cette invitation ne peut plus être relancée.',
  'resource-exhausted': 'Tu as déjà relancé cette personne récemment. Réessaie demain.',
  internal: "L'envoi du mail a échoué, réessaie dans un instant.",
};

/** The French message for a failed re-invitation, by its code with or without "functions/". */
export function resendInvitationErrorMessage(error: unknown): string {
  const { code, message } = (error ?? {}) as { code?: unknown; message?: unknown };
  const bare = typeof code === 'string' && code ? code.replace(/^functions\//, '') : 'internal';
  return (
    MESSAGES[bare] ??
    (typeof message === 'string' && message
      ? message
      : 'Impossible de relancer cette personne. Réessaie.')
  );
}

/** Sends the invitation mail again; a blank personal message is left out. */
export async function resendInvitation(
  orgId: string,
  invitationId: string,
  customMessage?: string,
): Promise<ResendInvitationResult> {
  const trimmed = customMessage?.trim();
  const payload = { orgId, invitationId, ...(trimmed ? { customMessage: trimmed } : {}) };
  const call = httpsCallable<typeof payload, ResendInvitationResult | null>(
    functions,
    'resendInvitation',
  );
  const { data } = await call(payload);
  return data ?? { success: true };
}
