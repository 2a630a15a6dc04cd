// Flash moods: one-question polls a manager sends for a few hours. Clients
// write the poll and their own answer; the backend keeps every counter.
import { type DataAccess, dataAccess, WELLBEING_PATHS } from '@/lib/checkin/backend-data';
import { toDateOrNull } from '@/lib/time-values';

export type FlashMoodQuestionType = 'yes_no' | 'rating';
export type FlashMoodAudience = 'organization' | 'services';
export type FlashMoodAnswer = 'yes' | 'no' | 'no_opinion' | 1 | 2 | 3 | 4 | 5;

export interface FlashMood {
  id: string;
  orgId: string;
  createdBy: string;
  createdByName?: string;
  question: string;
  questionType: FlashMoodQuestionType;
  audienceType: FlashMoodAudience;
  audienceServiceIds: string[];
  targetCount: number;
  responseCount: number;
  yesCount?: number;
  noCount?: number;
  noOpinionCount?: number;
  ratingCount?: number;
  ratingSum?: number;
  /** Set by the server while fewer people answered than the anonymity threshold. */
  resultsHidden?: boolean;
  anonymityThreshold?: number;
  status: string;
  expiresAt: unknown;
  createdAt?: unknown;
  updatedAt?: unknown;
}

export const FLASHMOOD_QUESTION_MAX = 200;
export const FLASHMOOD_DURATIONS_HOURS = [12, 24, 48, 72] as const;

const HOUR_MS = 60 * 60 * 1000;

function toFlashMood(id: string, data: Record<string, unknown>): FlashMood {
  return {
    ...(data as Omit<FlashMood, 'id'>),
    id,
    audienceServiceIds: Array.isArray(data.audienceServiceIds)
      ? (data.audienceServiceIds as string[])
      : [],
  };
}

/** An active flash mood past its expiry is closed for answering, whatever its status. */
export function isOpenForAnswers(flashMood: FlashMood, now: Date): boolean {
  const expiresAt = toDateOrNull(flashMood.expiresAt);
  return flashMood.status === 'active' && expiresAt !== null && expiresAt > now;
}

export function subscribeToActiveFlashMoods(
  orgId: string,
  onData: (flashMoods: FlashMood[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess, now = () => new Date() }: { data?: DataAccess; now?: () => Date } = {},
): () => void {
  return data.watchQuery(
    WELLBEING_PATHS.flashmoods(orgId),
    { where: [['status', '==', 'active']], orderBy: ['createdAt', 'desc'] },
    (docs) =>
      onData(docs.map((d) => toFlashMood(d.id, d.data)).filter((f) => isOpenForAnswers(f, now()))),
    onError,
  );
}

export function subscribeToAllFlashMoods(
  orgId: string,
  onData: (flashMoods: FlashMood[]) => void,
  onError: (error: unknown) => void,
  { data = dataAccess }: { data?: DataAccess } = {},
): () => void {
  return data.watchQuery(
    WELLBEING_PATHS.flashmoods(orgId),
    { orderBy: ['createdAt', 'desc'] },
    (docs) => onData(docs.map((d) => toFlashMood(d.id, d.data))),
    onError,
  );
}

export async function checkUserResponse(
  orgId: string,
  flashMoodId: string,
  uid: string,
  { data = dataAccess }: { data?: DataAccess } = {},
): Promise<boolean> {
  const doc = await data.getDocument(
    `${WELLBEING_PATHS.flashmoodResponses(orgId, flashMoodId)}/${uid}`,
  );
  return doc !== null;
}

export interface CreateFlashMoodInput {
  orgId: string;
  createdBy: string;
  createdByName: string;
  question: string;
  questionType: FlashMoodQuestionType;
  audienceType: FlashMoodAudience;
  audienceServiceIds: string[];
  expiryHours: number;
}

export async function createFlashMood(
  input: CreateFlashMoodInput,
  { data = dataAccess, now = () => new Date() }: { data?: DataAccess; now?: () => Date } = {},
): Promise<string> {
  const question = input.question.trim();
  if (question.length === 0 || question.length > FLASHMOOD_QUESTION_MAX) {
    throw new Error(`La question doit faire entre 1 et ${FLASHMOOD_QUESTION_MAX} caractères`);
  }
  if (!Number.isFinite(input.expiryHours) || input.expiryHours <= 0) {
    throw new Error('La durée du FlashMood doit être positive');
  }
  return data.addDocument(WELLBEING_PATHS.flashmoods(input.orgId), {
    orgId: input.orgId,
    createdBy: input.createdBy,
    createdByName: input.createdByName || 'Manager',
    question,
    questionType: input.questionType,
    audienceType: input.audienceType,
    audienceServiceIds: input.audienceType === 'services' ? input.audienceServiceIds : [],
    targetCount: 0,
    responseCount: 0,
    yesCount: 0,
    noCount: 0,
    noOpinionCount: 0,
    ratingCount: 0,
    ratingSum: 0,
    status: 'active',
    expiresAt: new Date(now().getTime() + input.expiryHours * HOUR_MS),
    createdAt: data.serverTimestamp(),
    updatedAt: data.serverTimestamp(),
  });
}

export async function submitFlashMoodResponse(
  orgId: string,
  flashMoodId: string,
  uid: string,
  answer: FlashMoodAnswer,
  serviceId?: string,
  { data = dataAccess }: { data?: DataAccess } = {},
): Promise<void> {
  await data.setDocument(`${WELLBEING_PATHS.flashmoodResponses(orgId, flashMoodId)}/${uid}`, {
    uid,
    answer,
    ...(serviceId ? { serviceId } : {}),
    respondedAt: data.serverTimestamp(),
  });
}
