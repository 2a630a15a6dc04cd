// "Relancer": asks the backend to remind the people who have not answered a
// flash mood yet. Only the server knows who they are.
import { functions, httpsCallable } from '@/lib/backend';

export const REMIND_FLASHMOOD_FUNCTION = 'remindFlashMood';

const MESSAGES: Record<string, string> = {
  unauthenticated: 'Vous devez être connecté pour relancer votre équipe.',
  'permission-denied': "Vous n'avez pas les droits pour relancer ce sondage.",
  'not-found': "La relance n'est pas disponible pour ce sondage.",
  'failed-precondition': 'Ce sondage est terminé.',
  'resource-exhausted': 'Une relance a déjà été envoyée récemment. Réessayez plus tard.',
};

export function flashMoodReminderErrorMessage(error: unknown): string {
  const code = (error as { code?: unknown } | null)?.code;
  const bare = typeof code === 'string' ? code.replace(/^functions\//, '') : '';
  return MESSAGES[bare] ?? 'La relance a échoué. Réessayez dans un instant.';
}

export async function remindFlashMood(orgId: string, flashMoodId: string): Promise<void> {
  const call = httpsCallable<{ orgId: string; flashMoodId: string }, unknown>(
    functions,
    REMIND_FLASHMOOD_FUNCTION,
  );
  await call({ orgId, flashMoodId });
}
