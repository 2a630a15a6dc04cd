// The weekly check-in: one document per user and ISO week, created once in a
// transaction. The transaction is the only guard against a second check-in.
import { COLLECTIONS } from '@/lib/backend';
import { stripUndefined, toDate } from '@/lib/time-values';

import { type DataAccess, dataAccess, type StoredDoc } from './backend-data';
import { CATEGORY_KEYS, type CategoryKey, type CheckinStatusValue } from './dimensions';
import { getWeekInfo } from './week';

export type CheckinAnswers = Record<CategoryKey, number>;

/** A check-in as screens read it. */
export interface Checkin {
  id: string;
  weekKey: string;
  weekStart: Date;
  submittedAt: Date;
  status: CheckinStatusValue;
  score?: number;
  answers?: Partial<Record<string, number>>;
  year?: number;
  week?: number;
}

export type CheckinErrorCode = 'INVALID_ANSWERS' | 'ALREADY_CHECKED_IN' | 'TRANSACTION_FAILED';

const CHECKIN_ERROR_MESSAGES: Record<CheckinErrorCode, string> = {
  INVALID_ANSWERS: 'Invalid answers: all 5 dimensions required with values 1-5',
  ALREADY_CHECKED_IN: 'Vous avez deja effectue votre check-in cette semaine',
  TRANSACTION_FAILED: 'Erreur lors de la soumission du check-in',
};

export class CheckinError extends Error {
  readonly code: CheckinErrorCode;
  constructor(code: CheckinErrorCode, message = CHECKIN_ERROR_MESSAGES[code]) {
    super(message);
    this.name = 'CheckinError';
    this.code = code;
  }
}

export interface CheckinInput {
  status: CheckinStatusValue;
  answers?: unknown;
  teamId?: string;
  serviceId?: string;
}

export interface CheckinSubmission {
  checkinId: string;
  weekKey: string;
  status: CheckinStatusValue;
  score?: number;
  answers?: CheckinAnswers;
  submittedAt: Date;
  coinAwarded: true;
}

export type WeeklyCheckinStatus =
  | { canSubmit: true; weekKey: string }
  | { canSubmit: false; weekKey: string; existingCheckin: Checkin | null };

export const checkinId = (uid: string, weekKey: string) => `${uid}_${weekKey}`;

function validAnswers(answers: unknown): answers is CheckinAnswers {
  if (!answers || typeof answers !== 'object' || Array.isArray(answers)) return false;
  const map = answers as Record<string, unknown>;
  return CATEGORY_KEYS.every((key) => {
    const value = map[key];
    return typeof value === 'number' && Number.isInteger(value) && value >= 1 && value <= 5;
  });
}

export function meanScore(answers: CheckinAnswers): number {
  return CATEGORY_KEYS.reduce((sum, key) => sum + answers[key], 0) / CATEGORY_KEYS.length;
}

export function normalizeCheckin(id: string, data: Record<string, unknown>): Checkin {
  const status = (data.status as CheckinStatusValue | undefined) ?? 'working';
  return {
    id,
    weekKey: String(data.weekKey ?? ''),
    weekStart: toDate(data.weekStart),
    submittedAt: toDate(data.submittedAt),
    status,
    score: typeof data.score === 'number' ? data.score : undefined,
    answers:
      data.answers && typeof data.answers === 'object'
        ? (data.answers as Record<string, number>)
        : undefined,
    year: typeof data.year === 'number' ? data.year : undefined,
    week: typeof data.week === 'number' ? data.week : undefined,
  };
}

const fromStored = (doc: StoredDoc) => normalizeCheckin(doc.id, doc.data);

export async function submitCheckin(
  orgId: string,
  uid: string,
  input: CheckinInput,
  { data = dataAccess, now = () => new Date() }: { data?: DataAccess; now?: () => Date } = {},
): Promise<CheckinSubmission> {
  const working = input.status === 'working';
  if (working && !validAnswers(input.answers)) throw new CheckinError('INVALID_ANSWERS');
  const answers = working ? (input.answers as CheckinAnswers) : undefined;
  // The key is taken at submission, so a screen opened on Sunday evening and
  // submitted after midnight writes the new week's document.
  const info = getWeekInfo(now());
  const id = checkinId(uid, info.weekKey);
  const path = `${COLLECTIONS.checkins(orgId)}/${id}`;
  const score = answers ? meanScore(answers) : undefined;
  const document = stripUndefined({
    id,
    orgId,
    userId: uid,
    weekKey: info.weekKey,
    year: info.year,
    week: info.week,
    weekStart: info.weekStart,
    submittedAt: data.serverTimestamp(),
    status: input.status,
    teamId: input.teamId,
    serviceId: input.serviceId,
    version: 1,
    answers: answers && Object.fromEntries(CATEGORY_KEYS.map((k) => [k, answers[k]])),
    score,
  });
  try {
    await data.transaction(async (tx) => {
      if (await tx.get(path)) throw new CheckinError('ALREADY_CHECKED_IN');
      tx.set(path, document);
    });
  } catch (error) {
    if (error instanceof CheckinError) throw error;
    console.error('[checkin] Transaction failed:', error);
    throw new CheckinError('TRANSACTION_FAILED');
  }
  return {
    checkinId: id,
    weekKey: info.weekKey,
    status: input.status,
    score,
    answers,
    submittedAt: now(),
    coinAwarded: true,
  };
}

function statusFrom(weekKey: string, doc: StoredDoc | null): WeeklyCheckinStatus {
  return doc
    ? { canSubmit: false, weekKey, existingCheckin: fromStored(doc) }
    : { canSubmit: true, weekKey };
}

export async function getWeeklyCheckinStatus(
  orgId: string,
  uid: string,
  { data = dataAccess, now = () => new Date() }: { data?: DataAccess; now?: () => Date } = {},
): Promise<WeeklyCheckinStatus> {
  const { weekKey } = getWeekInfo(now());
  const doc = await data.getDocument(`${COLLECTIONS.checkins(orgId)}/${checkinId(uid, weekKey)}`);
  return statusFrom(weekKey, doc);
}

export function subscribeToWeeklyCheckinStatus(
  orgId: string,
  uid: string,
  onStatus: (status: WeeklyCheckinStatus) => void,
  onError: (error: unknown) => void,
  { data = dataAccess, now = () => new Date() }: { data?: DataAccess; now?: () => Date } = {},
): () => void {
  const { weekKey } = getWeekInfo(now());
  return data.watchDocument(
    `${COLLECTIONS.checkins(orgId)}/${checkinId(uid, weekKey)}`,
    (doc) => onStatus(statusFrom(weekKey, doc)),
    (error) => {
      console.error('[subscribeToWeeklyCheckinStatus] failed:', error);
      onError(error);
    },
  );
}

export const HISTORY_DEFAULT_MAX = 24;

/** The user's latest check-ins, newest week first. */
export async function getCheckinHistory(
  orgId: string,
  uid: string,
  max = HISTORY_DEFAULT_MAX,
  { data = dataAccess }: { data?: DataAccess } = {},
): Promise<Checkin[]> {
  const docs = await data.queryDocuments(COLLECTIONS.checkins(orgId), {
    where: [['userId', '==', uid]],
    orderBy: ['weekStart', 'desc'],
    limit: max,
  });
  return docs.map(fromStored);
}
