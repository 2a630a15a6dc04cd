import { CalendarPlus, CheckCircle2 } from 'lucide-react';
import { useState } from 'react';

import { ManagerCard } from '@/components/manager/parts';
import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import { Spinner } from '@/components/ui/spinner';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { errorCodeAndMessage } from '@/lib/backend/errors';
import { BLINDTEST_COLOR, LIVEQUIZ_COLOR } from '@/lib/games/blindtest';
import {
  createBlindTestGame,
  createLiveQuiz,
  watchGameGeneration,
} from '@/lib/games/blindtest-service';
import {
  BLINDTEST_SCHEDULE_THEMES,
  checkSchedule,
  defaultScheduleFields,
  generationStepText,
  MIN_PLAYER_CHOICES,
  QUESTION_COUNTS,
  QUIZ_SCHEDULE_THEMES,
} from '@/lib/games/scheduling';

type Kind = 'blindtest' | 'quiz';
type Outcome = 'success' | 'timeout' | 'failed' | null;

const inputClass =
  'h-11 w-full rounded-xl border border-slate-200 bg-white px-3 text-[15px] outline-none focus:border-indigo-500 focus:ring-2 focus:ring-indigo-500/20 dark:border-night-line dark:bg-night';

function Label({ children, htmlFor }: { children: string; htmlFor?: string }) {
  return (
    <label htmlFor={htmlFor} className="mb-2 block text-sm font-bold">
      {children}
    </label>
  );
}

/** Scheduling a live blind test or quiz, with the generation followed to its end. */
export function LiveGameScheduler({ kind }: { kind: Kind }) {
  const { orgId } = useRequiredAuth();
  const quiz = kind === 'quiz';
  const name = quiz ? 'Quiz' : 'Blind Test';
  const color = quiz ? LIVEQUIZ_COLOR : BLINDTEST_COLOR;
  const themes = quiz ? QUIZ_SCHEDULE_THEMES : BLINDTEST_SCHEDULE_THEMES;
  const [theme, setTheme] = useState('mixed');
  const [count, setCount] = useState<number>(5);
  const [minPlayers, setMinPlayers] = useState<number>(8);
  const [autoStart, setAutoStart] = useState(true);
  const [{ date, time }, setWhen] = useState(() => defaultScheduleFields());
  const [error, setError] = useState<string | null>(null);
  const [working, setWorking] = useState(false);
  const [progress, setProgress] = useState(0);
  const [step, setStep] = useState('');
  const [outcome, setOutcome] = useState<Outcome>(null);

  const submit = async () => {
    const checked = checkSchedule(date, time);
    if ('error' in checked) {
      setError(checked.error);
      return;
    }
    setError(null);
    setWorking(true);
    setProgress(0);
    setStep('');
    try {
      const label = themes.find(([id]) => id === theme)?.[1] ?? theme;
      const config = { theme: quiz ? label : theme, questionCount: count };
      const gameId = quiz
        ? await createLiveQuiz(orgId, checked.at, config, autoStart, minPlayers)
        : await createBlindTestGame(orgId, checked.at, config, autoStart, minPlayers);
      const result = await watchGameGeneration(orgId, gameId, (p, s) => {
        setProgress(p);
        setStep(s);
      });
      setOutcome(result.success ? 'success' : result.status === 'timeout' ? 'timeout' : 'failed');
      if (!result.success && result.status === 'generation_failed') {
        console.error('[LiveGame] Generation failed:', result.errorCode, result.errorDetails);
      }
    } catch (e) {
      console.error('[LiveGame] Creation failed:', e);
      setError(errorCodeAndMessage(e).message || 'Erreur lors de la création');
    } finally {
      setWorking(false);
    }
  };

  if (outcome === 'success') {
    return (
      <ManagerCard className="flex flex-col items-center py-12 text-center">
        <CheckCircle2 className="size-14 text-emerald-500" />
        <h2 className="mt-4 text-xl font-bold">{name} programmé !</h2>
        <p className="mt-1 max-w-md text-slate-500 dark:text-slate-400">
          Vos collaborateurs recevront une notification pour s'inscrire. Le jeu démarrera
          automatiquement à l'heure prévue.
        </p>
        <Button
          className="mt-6"
          onClick={() => {
            setOutcome(null);
            setProgress(0);
            setStep('');
          }}
        >
          Créer un autre jeu
        </Button>
      </ManagerCard>
    );
  }

  return (
    <ManagerCard label={`Créer un ${name}`} className="flex flex-col gap-6">
      <div>
        <h2 className="text-xl font-bold">Créer un {name}</h2>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          {quiz ? 'Questions de culture générale' : 'Quiz musical en temps réel'}
        </p>
      </div>
      <div>
        <Label htmlFor="game-theme">{quiz ? 'Thématique' : 'Thème musical'}</Label>
        <select
          id="game-theme"
          value={theme}
          onChange={(e) => setTheme(e.target.value)}
          className={inputClass}
        >
          {themes.map(([id, label]) => (
            <option key={id} value={id}>
              {label}
            </option>
          ))}
        </select>
      </div>
      <div className="grid gap-5 sm:grid-cols-2">
        <div>
          <Label htmlFor="game-count">Nombre de questions</Label>
          <select
            id="game-count"
            value={count}
            onChange={(e) => setCount(Number(e.target.value))}
            className={inputClass}
          >
            {QUESTION_COUNTS.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </div>
        <div>
          <Label htmlFor="game-min">Joueurs minimum</Label>
          <select
            id="game-min"
            value={minPlayers}
            onChange={(e) => setMinPlayers(Number(e.target.value))}
            className={inputClass}
          >
            {MIN_PLAYER_CHOICES.map((n) => (
              <option key={n} value={n}>
                {n}
              </option>
            ))}
          </select>
        </div>
      </div>
      <div>
        <Label>Date et heure</Label>
        <div className="grid gap-3 sm:grid-cols-2">
          <input
            aria-label="Date"
            type="date"
            value={date}
            onChange={(e) => setWhen({ date: e.target.value, time })}
            className={inputClass}
          />
          <input
            aria-label="Heure"
            type="time"
            value={time}
            onChange={(e) => setWhen({ date, time: e.target.value })}
            className={inputClass}
          />
        </div>
      </div>
      <label className="flex cursor-pointer items-start gap-3 rounded-xl border border-slate-200 p-4 dark:border-night-line">
        <input
          type="checkbox"
          checked={autoStart}
          onChange={(e) => setAutoStart(e.target.checked)}
          className="mt-1 size-4 accent-indigo-600"
        />
        <span>
          <span className="block font-semibold">Démarrage automatique</span>
          <span className="text-sm text-slate-500 dark:text-slate-400">
            Le lobby s'ouvre 5 min avant et le jeu démarre à l'heure
          </span>
        </span>
      </label>
      {error && (
        <p role="alert" className="rounded-xl bg-red-500/10 px-4 py-3 text-sm text-red-600">
          {error}
        </p>
      )}
      {outcome === 'timeout' && (
        <p role="status" className="rounded-xl bg-amber-500/10 px-4 py-3 text-sm text-amber-700">
          La génération prend plus de temps que prévu. Le jeu sera prêt sous peu.
        </p>
      )}
      {outcome === 'failed' && (
        <p role="alert" className="rounded-xl bg-red-500/10 px-4 py-3 text-sm text-red-600">
          Erreur lors de la génération. Réessayez.
        </p>
      )}
      <Button
        size="lg"
        disabled={working}
        onClick={submit}
        className={cn('relative overflow-hidden')}
        style={{ background: color }}
      >
        {working && progress > 0 && (
          <span
            aria-hidden
            className="absolute inset-y-0 left-0 bg-white/25 transition-all"
            style={{ width: `${Math.round(progress)}%` }}
          />
        )}
        <span className="relative inline-flex items-center gap-2">
          {working ? (
            <>
              <Spinner className="size-4" />
              {generationStepText(step)}
              {progress > 0 && ` ${Math.round(progress)}%`}
            </>
          ) : (
            <>
              <CalendarPlus className="size-4" /> Programmer le {name}
            </>
          )}
        </span>
      </Button>
    </ManagerCard>
  );
}
