import { describe, expect, it } from 'vitest';

import type { FlashMood } from '@/lib/flashmood/flashmood-service';

import { flashMoodParticipation, flashMoodResult, formatTimeLeft } from './flashmood-results';

const NOW = new Date('2026-03-10T10:00:00Z');

const mood = (fields: Partial<FlashMood>): FlashMood => ({
  id: 'f1',
  orgId: 'o',
  createdBy: 'm',
  question: 'Ça va ?',
  questionType: 'yes_no',
  audienceType: 'organization',
  audienceServiceIds: [],
  targetCount: 10,
  responseCount: 0,
  status: 'active',
  expiresAt: new Date(NOW.getTime() + 5 * 3_600_000),
  ...fields,
});

describe('flash mood results', () => {
  it('reads yes/no answers as percentages of every answer', () => {
    expect(
      flashMoodResult(mood({ responseCount: 5, yesCount: 3, noCount: 1, noOpinionCount: 1 })),
    ).toEqual({ kind: 'yes_no', headline: 60, tone: 'success', yes: 60, no: 20 });
    expect(flashMoodResult(mood({ responseCount: 2, yesCount: 0, noCount: 2 }))).toMatchObject({
      headline: 0,
      tone: 'danger',
    });
    expect(flashMoodResult(mood({ responseCount: 0 }))).toBeNull();
    expect(
      flashMoodResult(mood({ responseCount: 2, resultsHidden: true, anonymityThreshold: 4 })),
    ).toEqual({ kind: 'hidden', threshold: 4 });
  });

  it.each([
    [12, 3, '4.0', 'success'],
    [9, 3, '3.0', 'warning'],
    [7, 3, '2.3', 'danger'],
  ] as const)('averages a rating sum of %s over %s marks', (sum, count, average, tone) => {
    expect(
      flashMoodResult(
        mood({ questionType: 'rating', responseCount: count, ratingSum: sum, ratingCount: count }),
      ),
    ).toEqual({ kind: 'rating', average, tone });
  });

  it('offers a reminder while running below 80 %', () => {
    expect(flashMoodParticipation(mood({ responseCount: 7 }), NOW)).toEqual({
      percent: 70,
      bar: 70,
      pending: 3,
    });
    expect(flashMoodParticipation(mood({ responseCount: 8 }), NOW).pending).toBeNull();
    expect(
      flashMoodParticipation(mood({ responseCount: 2, status: 'closed' }), NOW).pending,
    ).toBeNull();
    expect(flashMoodParticipation(mood({ targetCount: 0, responseCount: 3 }), NOW)).toEqual({
      percent: 0,
      bar: 0,
      pending: null,
    });
    expect(flashMoodParticipation(mood({ targetCount: 2, responseCount: 3 }), NOW).bar).toBe(100);
  });

  it.each([
    [50 * 60 + 30, '2j 2h'],
    [5 * 60 + 7, '5h07'],
    [12, '12 min'],
    [-3, '0 min'],
  ])('tells %s minutes left as %s', (minutes, text) => {
    expect(formatTimeLeft(new Date(NOW.getTime() + minutes * 60_000), NOW)).toBe(text);
  });
});
