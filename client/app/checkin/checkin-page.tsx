import { useEffect, useRef, useState } from 'react';

import { PlaceholderStack } from '@/components/checkin/placeholders';
import { QuestionStep } from '@/components/checkin/question-step';
import {
  AbsenceResult,
  AlreadyDoneCard,
  type SubmittedResult,
  WorkingResult,
} from '@/components/checkin/results';
import { SituationStep } from '@/components/checkin/situation-step';
import { useCheckin, useCheckinStatus } from '@/lib/checkin/checkin-hooks';
import {
  CATEGORY_KEYS,
  CATEGORY_QUESTIONS,
  type CheckinStatusValue,
} from '@/lib/checkin/dimensions';

/** Time between an answer and the next question. */
export const NEXT_QUESTION_DELAY_MS = 300;

const messageOf = (error: unknown) =>
  error instanceof Error ? error.message : 'Erreur lors de la soumission du check-in';

/** "/checkin": situation, then five questions, then the result. */
export function CheckinPage() {
  const status = useCheckinStatus();
  const checkin = useCheckin();
  const [step, setStep] = useState(0);
  const [answers, setAnswers] = useState<Record<string, number>>({});
  const [error, setError] = useState<string | null>(null);
  // Set before the submission starts, so the live status reporting our own
  // new check-in never flashes the already-done card before the result.
  const [submitting, setSubmitting] = useState(false);
  const [result, setResult] = useState<SubmittedResult | null>(null);
  const advance = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => clearTimeout(advance.current ?? undefined), []);

  if (result?.kind === 'working') return <WorkingResult {...result} />;
  if (result?.kind === 'absence') return <AbsenceResult status={result.status} />;
  if (status.isLoading || !status.isReady) {
    return (
      <div className="mx-auto max-w-2xl">
        <PlaceholderStack count={2} className="h-48" />
      </div>
    );
  }
  if (status.hasCheckedInThisWeek && !submitting) {
    return <AlreadyDoneCard weekLabel={status.weekLabel} score={status.existingCheckin?.score} />;
  }

  const disabled = submitting || checkin.isSubmitting;

  const submit = async (
    situation: CheckinStatusValue,
    given: Record<string, number> | undefined,
  ): Promise<boolean> => {
    setError(null);
    checkin.clearError();
    setSubmitting(true);
    try {
      await checkin.submitCheckin(given, situation);
      if (situation === 'working' && given) {
        const score = CATEGORY_KEYS.reduce((sum, key) => sum + given[key], 0) / 5;
        setResult({ kind: 'working', score, answers: given });
      } else if (situation !== 'working') {
        setResult({ kind: 'absence', status: situation });
      }
      return true;
    } catch (failure) {
      setError(messageOf(failure));
      return false;
    } finally {
      setSubmitting(false);
    }
  };

  const chooseSituation = (situation: CheckinStatusValue) => {
    if (situation === 'working') {
      setError(null);
      setStep(1);
    } else {
      void submit(situation, undefined);
    }
  };

  const answer = (value: number) => {
    const question = CATEGORY_QUESTIONS[step - 1];
    const next = { ...answers, [question.key]: value };
    setAnswers(next);
    if (step < CATEGORY_QUESTIONS.length) {
      clearTimeout(advance.current ?? undefined);
      advance.current = setTimeout(
        () => setStep((s) => Math.min(s + 1, 5)),
        NEXT_QUESTION_DELAY_MS,
      );
      return;
    }
    // A dimension left unanswered counts as the middle of the scale.
    const complete = Object.fromEntries(CATEGORY_KEYS.map((key) => [key, next[key] ?? 3]));
    void submit('working', complete);
  };

  if (step === 0) {
    return <SituationStep disabled={disabled} error={error} onChoose={chooseSituation} />;
  }
  const question = CATEGORY_QUESTIONS[step - 1];
  return (
    <QuestionStep
      key={question.key}
      step={step}
      question={question}
      selected={answers[question.key]}
      disabled={disabled}
      error={error}
      onBack={() => {
        clearTimeout(advance.current ?? undefined);
        setStep((s) => Math.max(0, s - 1));
      }}
      onAnswer={answer}
    />
  );
}
