import { ArrowLeft, ArrowRight, Coins, Music, Search, Swords, Trophy, Zap } from 'lucide-react';
import { useEffect, useMemo, useRef, useState } from 'react';
import { useNavigate } from 'react-router';

import { ChallengeGameModal } from '@/components/challenges/challenge-game-modal';
import { MemberPickerRow } from '@/components/member-picker-row';
import { NudgeMemberDialog } from '@/components/nudge-member-dialog';
import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import { Dialog } from '@/components/ui/dialog';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  CHALLENGE_CONSTANTS,
  type ChallengeGameType,
  GAME_TYPE_LABELS,
  getChallengeErrorMessage,
  nextGenerationProgress,
  themesFor,
} from '@/lib/challenges/challenges';
import { challengeErrorCode, createChallenge } from '@/lib/challenges/challenges-service';
import type { OrgMember } from '@/lib/org/members';
import { useOrgMembers } from '@/lib/org/members-hooks';

const STEPS = ['Adversaire', 'Configuration', 'Confirmation'] as const;
const { ENTRY_FEE, WINNER_REWARD, QUESTION_COUNTS } = CHALLENGE_CONSTANTS;

function matches(member: OrgMember, search: string): boolean {
  const q = search.trim().toLowerCase();
  if (!q) return true;
  return [member.displayName, member.firstName, member.lastName].some((v) =>
    (v ?? '').toLowerCase().includes(q),
  );
}

function Chip({
  selected,
  color,
  onClick,
  children,
}: {
  selected: boolean;
  color?: string;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={selected}
      onClick={onClick}
      style={selected && color ? { backgroundColor: color, borderColor: color } : undefined}
      className={cn(
        'rounded-full border px-3.5 py-1.5 text-sm font-semibold transition',
        selected
          ? 'border-emerald-500 bg-emerald-500 text-white shadow-md'
          : 'border-slate-200 bg-white text-slate-700 hover:border-slate-300 dark:border-night-line dark:bg-night-raised dark:text-slate-200',
      )}
    >
      {children}
    </button>
  );
}

/** "/create-challenge": choose a colleague, a game and launch a duel in three steps. */
export function CreateChallengePage() {
  const { orgId, user } = useRequiredAuth();
  const navigate = useNavigate();
  const { allMembers, isLoading } = useOrgMembers({ includeInvited: true });
  const [step, setStep] = useState(0);
  const [search, setSearch] = useState('');
  const [opponent, setOpponent] = useState<OrgMember | null>(null);
  const [nudged, setNudged] = useState<OrgMember | null>(null);
  const [gameType, setGameType] = useState<ChallengeGameType>('quiz');
  const [themeId, setThemeId] = useState('mixed');
  const [count, setCount] = useState<number>(QUESTION_COUNTS[0]);
  const [creating, setCreating] = useState(false);
  const [progress, setProgress] = useState(0);
  const [error, setError] = useState<string | null>(null);
  const [createdId, setCreatedId] = useState<string | null>(null);
  const [playing, setPlaying] = useState(false);
  const timer = useRef<ReturnType<typeof setInterval> | null>(null);

  const balance = user.vodeRevus ?? 0;
  const theme = themesFor(gameType).find((t) => t.id === themeId) ?? themesFor(gameType)[0]!;
  const filtered = useMemo(
    () => allMembers.filter((m) => matches(m, search)),
    [allMembers, search],
  );
  const complete = [opponent !== null, true, balance >= ENTRY_FEE];

  useEffect(() => () => (timer.current ? clearInterval(timer.current) : undefined), []);

  const pick = (m: OrgMember) => {
    if (m.status !== 'active') {
      setNudged(m);
      return;
    }
    setOpponent((current) => (current?.id === m.id ? null : m));
  };

  const back = () => (step > 0 ? setStep(step - 1) : navigate(-1));

  const launch = async () => {
    if (!opponent?.uid) return;
    setError(null);
    setCreating(true);
    setProgress(0);
    timer.current = setInterval(() => setProgress(nextGenerationProgress), 200);
    try {
      const id = await createChallenge({
        orgId,
        opponentUid: opponent.uid,
        gameType,
        theme: theme.fullLabel,
        questionCount: count,
      });
      setCreatedId(id);
    } catch (e) {
      setError(getChallengeErrorMessage(challengeErrorCode(e)));
    } finally {
      if (timer.current) clearInterval(timer.current);
      setProgress(100);
      setTimeout(() => {
        setProgress(0);
        setCreating(false);
      }, 400);
    }
  };

  const next = () => {
    if (!complete[step]) return;
    if (step < STEPS.length - 1) setStep(step + 1);
    else void launch();
  };

  const toDashboard = () => navigate('/dashboard?tab=challenges');

  return (
    <div className="mx-auto flex w-full max-w-2xl flex-col gap-5">
      <header className="flex items-center gap-3">
        <button
          type="button"
          aria-label="Retour"
          onClick={back}
          className="flex size-10 items-center justify-center rounded-xl border border-slate-200 bg-white hover:bg-slate-50 dark:border-night-line dark:bg-night-raised dark:hover:bg-white/5"
        >
          <ArrowLeft className="size-5" />
        </button>
        <div className="min-w-0 flex-1">
          <h1 className="flex items-center gap-2 text-2xl font-extrabold tracking-tight">
            <Swords className="size-6 text-emerald-500" /> Nouveau défi 1v1
          </h1>
          <p className="truncate text-sm text-slate-500 dark:text-slate-400">
            {[
              opponent ? `vs ${opponent.displayName}` : null,
              step > 0 ? `${GAME_TYPE_LABELS[gameType]} · ${theme.label}` : null,
              step > 0 ? `${count}Q` : null,
            ]
              .filter(Boolean)
              .join(' · ') || 'Choisissez un collègue à défier'}
          </p>
        </div>
        <ol className="flex items-center gap-2" aria-label="Étapes">
          {STEPS.map((name, i) => (
            <li
              key={name}
              title={name}
              aria-current={i === step ? 'step' : undefined}
              className={cn(
                'h-2.5 rounded-full transition-all',
                i === step
                  ? 'w-8 bg-emerald-500'
                  : i < step
                    ? 'w-2.5 bg-emerald-300'
                    : 'w-2.5 bg-slate-300 dark:bg-slate-600',
              )}
            />
          ))}
        </ol>
      </header>

      <section className="rounded-3xl border border-slate-200 bg-white p-5 shadow-sm dark:border-night-line dark:bg-night-raised">
        {step === 0 && (
          <div className="flex flex-col gap-3">
            <h2 className="text-lg font-bold">Choisir un adversaire</h2>
            <label className="relative">
              <Search className="absolute top-1/2 left-3 size-4 -translate-y-1/2 text-slate-400" />
              <input
                value={search}
                onChange={(e) => setSearch(e.target.value)}
                placeholder="Rechercher un collègue..."
                className="h-11 w-full rounded-xl border border-slate-200 bg-slate-50 pr-3 pl-9 text-sm outline-none focus:border-emerald-400 dark:border-night-line dark:bg-night"
              />
            </label>
            <div className="flex max-h-[380px] flex-col gap-1 overflow-y-auto">
              {!isLoading && filtered.length === 0 && (
                <p className="py-8 text-center text-sm text-slate-500">Aucun résultat</p>
              )}
              {filtered.map((m) => (
                <MemberPickerRow
                  key={m.id}
                  member={m}
                  selected={opponent?.id === m.id}
                  onPress={pick}
                  showCheckbox
                />
              ))}
            </div>
          </div>
        )}

        {step === 1 && (
          <div className="flex flex-col gap-5">
            <div>
              <h2 className="mb-3 text-lg font-bold">Type de jeu</h2>
              <div className="grid grid-cols-2 gap-3">
                {(
                  [
                    ['quiz', 'Quiz', 'Questions à choix multiples', Zap],
                    ['blindtest', 'Blind Test', 'Devinez les titres', Music],
                  ] as const
                ).map(([type, label, hint, Icon]) => (
                  <button
                    key={type}
                    type="button"
                    aria-pressed={gameType === type}
                    onClick={() => {
                      if (type !== gameType) setThemeId('mixed');
                      setGameType(type);
                    }}
                    className={cn(
                      'flex items-center gap-3 rounded-2xl border-2 p-4 text-left transition',
                      gameType === type
                        ? 'border-emerald-500 bg-emerald-50 dark:bg-emerald-500/10'
                        : 'border-slate-200 hover:border-slate-300 dark:border-night-line',
                    )}
                  >
                    <Icon
                      className={cn(
                        'size-7',
                        type === 'quiz' ? 'text-emerald-500' : 'text-orange-500',
                      )}
                    />
                    <span>
                      <span className="block font-bold">{label}</span>
                      <span className="block text-xs text-slate-500 dark:text-slate-400">
                        {hint}
                      </span>
                    </span>
                  </button>
                ))}
              </div>
            </div>
            <div>
              <h2 className="mb-3 text-lg font-bold">
                {gameType === 'quiz' ? 'Thématique' : 'Thème musical'}
              </h2>
              <div className="flex flex-wrap gap-2">
                {themesFor(gameType).map((t) => (
                  <Chip
                    key={t.id}
                    selected={t.id === themeId}
                    color={t.color}
                    onClick={() => setThemeId(t.id)}
                  >
                    {t.label}
                  </Chip>
                ))}
              </div>
            </div>
            <div>
              <h2 className="mb-3 text-lg font-bold">Nombre de questions</h2>
              <div className="flex gap-2">
                {QUESTION_COUNTS.map((n) => (
                  <Chip key={n} selected={n === count} onClick={() => setCount(n)}>
                    {n} questions
                  </Chip>
                ))}
              </div>
            </div>
          </div>
        )}

        {step === 2 && (
          <div className="flex flex-col gap-4">
            <h2 className="text-lg font-bold">Résumé du défi</h2>
            <dl className="grid grid-cols-[auto_1fr] gap-x-6 gap-y-2 text-sm">
              <dt className="text-slate-500 dark:text-slate-400">Adversaire</dt>
              <dd className="font-semibold">{opponent?.displayName}</dd>
              <dt className="text-slate-500 dark:text-slate-400">Mode</dt>
              <dd className="font-semibold">
                {GAME_TYPE_LABELS[gameType]} — {theme.label}
              </dd>
              <dt className="text-slate-500 dark:text-slate-400">Questions</dt>
              <dd className="font-semibold">{count}</dd>
            </dl>
            <div className="flex items-center justify-between rounded-2xl bg-slate-50 p-4 dark:bg-night">
              <div>
                <p className="text-xs text-slate-500 dark:text-slate-400">Coût d'entrée</p>
                <p className="flex items-center gap-1.5 text-lg font-extrabold">
                  <Coins className="size-5 text-amber-500" /> {ENTRY_FEE} Zidaz
                </p>
              </div>
              <div className="text-right">
                <p className="text-xs text-slate-500 dark:text-slate-400">Votre solde</p>
                <p
                  data-testid="challenge-balance"
                  className={cn(
                    'text-lg font-extrabold',
                    balance >= ENTRY_FEE
                      ? 'text-emerald-600 dark:text-emerald-400'
                      : 'text-red-600 dark:text-red-400',
                  )}
                >
                  {balance} Zidaz
                </p>
              </div>
            </div>
            {balance < ENTRY_FEE && (
              <p role="alert" className="text-sm font-semibold text-red-600 dark:text-red-400">
                Solde insuffisant. Il vous faut au moins {ENTRY_FEE} Zidaz.
              </p>
            )}
            <p className="flex items-center gap-2 text-sm font-semibold text-emerald-700 dark:text-emerald-300">
              <Trophy className="size-4" /> Le gagnant remporte {WINNER_REWARD} Zidaz
            </p>
          </div>
        )}
      </section>

      {error && (
        <p
          role="alert"
          className="text-center text-sm font-semibold text-red-600 dark:text-red-400"
        >
          {error}
        </p>
      )}

      <Button
        size="lg"
        onClick={next}
        disabled={!complete[step] || creating}
        className="relative overflow-hidden bg-none bg-emerald-500 shadow-emerald-500/25"
      >
        {creating ? (
          <>
            <span
              aria-hidden
              className="absolute inset-y-0 left-0 bg-emerald-700/40 transition-[width]"
              style={{ width: `${progress}%` }}
            />
            <span className="relative">Génération des questions… {Math.round(progress)}%</span>
          </>
        ) : step === STEPS.length - 1 ? (
          'Lancer le défi !'
        ) : (
          <>
            {STEPS[step + 1]} <ArrowRight className="size-4" />
          </>
        )}
      </Button>

      <NudgeMemberDialog
        open={nudged !== null}
        onOpenChange={(open) => !open && setNudged(null)}
        member={nudged}
      />
      <Dialog
        open={createdId !== null && !playing}
        onOpenChange={(open) => !open && toDashboard()}
        title="Défi envoyé !"
        description={`${opponent?.displayName ?? 'Votre adversaire'} recevra une notification. Voulez-vous jouer maintenant ?`}
      >
        <div className="mt-5 flex justify-end gap-2">
          <Button variant="secondary" onClick={toDashboard}>
            Plus tard
          </Button>
          <Button onClick={() => setPlaying(true)}>Jouer maintenant</Button>
        </div>
      </Dialog>
      {playing && createdId && <ChallengeGameModal challengeId={createdId} onClose={toDashboard} />}
    </div>
  );
}
