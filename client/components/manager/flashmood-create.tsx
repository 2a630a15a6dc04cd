import { CheckCircle2, Send } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';

import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  createFlashMood,
  FLASHMOOD_DURATIONS_HOURS,
  FLASHMOOD_QUESTION_MAX,
  type FlashMoodAudience,
  type FlashMoodQuestionType,
} from '@/lib/flashmood/flashmood-service';
import { useOrg } from '@/lib/org/org-provider';

import { ManagerCard } from './parts';

const SENT_NOTICE_MS = 1500;

function Choice({
  selected,
  onClick,
  children,
}: {
  selected: boolean;
  onClick: () => void;
  children: string;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      className={cn(
        'h-11 flex-1 rounded-xl border px-4 text-sm font-semibold transition',
        selected
          ? 'border-emerald-500 bg-emerald-500/10 text-emerald-700 dark:text-emerald-300'
          : 'border-slate-200 text-slate-600 hover:border-slate-300 dark:border-night-line dark:text-slate-300 dark:hover:border-slate-500',
      )}
    >
      {children}
    </button>
  );
}

function FieldLabel({ children, htmlFor }: { children: string; htmlFor?: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-2 block text-sm font-bold">
      {children}
    </label>
  );
}

/** "Nouvelle question FlashMood": a one-question poll for the team. */
export function FlashMoodCreate({ onSent }: { onSent: () => void }) {
  const { orgId, uid, user } = useRequiredAuth();
  const { services } = useOrg();
  const [question, setQuestion] = useState('');
  const [questionType, setQuestionType] = useState<FlashMoodQuestionType>('yes_no');
  const [audience, setAudience] = useState<FlashMoodAudience>('organization');
  const [ticked, setTicked] = useState<ReadonlySet<string>>(new Set());
  const [hours, setHours] = useState<number>(24);
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const sortedServices = useMemo(
    () =>
      [...services].sort((a, b) =>
        (a.path ?? a.name).localeCompare(b.path ?? b.name, 'fr', { sensitivity: 'base' }),
      ),
    [services],
  );

  useEffect(() => {
    if (!sent) return;
    const timer = setTimeout(onSent, SENT_NOTICE_MS);
    return () => clearTimeout(timer);
  }, [sent, onSent]);

  const send = async () => {
    setSending(true);
    try {
      await createFlashMood({
        orgId,
        createdBy: uid,
        createdByName: user.displayName || 'Manager',
        question: question.trim(),
        questionType,
        audienceType: audience,
        audienceServiceIds: [...ticked],
        expiryHours: hours,
      });
      setSent(true);
    } catch (error) {
      // The form stays as it was, so the manager can simply try again.
      console.error('[flashmood] Creation failed:', error);
    } finally {
      setSending(false);
    }
  };

  if (sent) {
    return (
      <ManagerCard className="flex flex-col items-center py-14 text-center">
        <CheckCircle2 className="size-14 text-emerald-500" />
        <h2 className="mt-4 text-xl font-bold">Question envoyée !</h2>
        <p className="mt-1 text-slate-500 dark:text-slate-400">
          Votre équipe va recevoir une notification
        </p>
      </ManagerCard>
    );
  }

  return (
    <ManagerCard label="Nouvelle question FlashMood" className="flex flex-col gap-6">
      <div>
        <h2 className="text-xl font-bold">Nouvelle question FlashMood</h2>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          Posez une question rapide à votre équipe pour prendre le pouls
        </p>
      </div>
      <div>
        <FieldLabel htmlFor="flashmood-question">Question</FieldLabel>
        <textarea
          id="flashmood-question"
          value={question}
          maxLength={FLASHMOOD_QUESTION_MAX}
          onChange={(e) => setQuestion(e.target.value.slice(0, FLASHMOOD_QUESTION_MAX))}
          placeholder="Ex: Comment vous sentez-vous cette semaine ?"
          rows={3}
          className="w-full resize-none rounded-xl border border-slate-200 bg-white px-4 py-3 text-[15px] outline-none focus:border-emerald-500 focus:ring-2 focus:ring-emerald-500/20 dark:border-night-line dark:bg-night"
        />
        <p className="mt-1 text-right text-xs text-slate-500 tabular-nums dark:text-slate-400">
          {`${question.length}/${FLASHMOOD_QUESTION_MAX}`}
        </p>
      </div>
      <div>
        <FieldLabel>Type de réponse</FieldLabel>
        <div className="flex gap-3">
          <Choice selected={questionType === 'yes_no'} onClick={() => setQuestionType('yes_no')}>
            Oui / Non
          </Choice>
          <Choice selected={questionType === 'rating'} onClick={() => setQuestionType('rating')}>
            Note 1 à 5
          </Choice>
        </div>
      </div>
      <div>
        <FieldLabel>Audience</FieldLabel>
        <div className="flex gap-3">
          <Choice
            selected={audience === 'organization'}
            onClick={() => setAudience('organization')}
          >
            Toute l'organisation
          </Choice>
          <Choice selected={audience === 'services'} onClick={() => setAudience('services')}>
            Par services
          </Choice>
        </div>
        {audience === 'services' && (
          <ul className="mt-3 grid grid-cols-[repeat(auto-fill,minmax(200px,1fr))] gap-2">
            {sortedServices.map((s) => (
              <li key={s.id}>
                <label className="flex cursor-pointer items-center gap-2 rounded-lg px-2 py-1.5 text-sm hover:bg-slate-50 dark:hover:bg-white/5">
                  <input
                    type="checkbox"
                    checked={ticked.has(s.id)}
                    onChange={(e) =>
                      setTicked((t) => {
                        const next = new Set(t);
                        if (e.target.checked) next.add(s.id);
                        else next.delete(s.id);
                        return next;
                      })
                    }
                    className="size-4 accent-emerald-500"
                  />
                  {s.name}
                </label>
              </li>
            ))}
          </ul>
        )}
      </div>
      <div>
        <FieldLabel>Durée du sondage</FieldLabel>
        <div className="flex gap-3">
          {FLASHMOOD_DURATIONS_HOURS.map((h) => (
            <Choice key={h} selected={hours === h} onClick={() => setHours(h)}>
              {`${h}h`}
            </Choice>
          ))}
        </div>
      </div>
      <Button size="lg" disabled={sending || question.trim() === ''} onClick={send}>
        <Send className="size-4" />
        {sending ? 'Envoi en cours...' : 'Envoyer la question'}
      </Button>
    </ManagerCard>
  );
}
