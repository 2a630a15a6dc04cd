import { ChevronDown, Swords } from 'lucide-react';
import { useEffect, useMemo, useState } from 'react';
import { useNavigate } from 'react-router';

import { Placeholder } from '@/components/checkin/placeholders';
import { Avatar } from '@/components/ui/avatar';
import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import {
  type Challenge,
  challengeSide,
  GAME_TYPE_LABELS,
  getChallengeTimeRemaining,
  isMyWin,
  themeLabel,
} from '@/lib/challenges/challenges';
import { useChallenges } from '@/lib/challenges/hooks';
import { useOrgUsers } from '@/lib/org/members-hooks';

import { ChallengeGameModal } from './challenge-game-modal';

const SHORT_DAY = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short' });

/** The dashboard's "Défis" tab: running duels first, then the finished ones. */
export function ChallengesTab() {
  const { uid, user } = useRequiredAuth();
  const { users } = useOrgUsers();
  const { received, sent, completed, isLoading } = useChallenges();
  const [openId, setOpenId] = useState<string | null>(null);
  const [pastOpen, setPastOpen] = useState(false);
  const [now, setNow] = useState(() => new Date());
  const navigate = useNavigate();

  useEffect(() => {
    const t = setInterval(() => setNow(new Date()), 30_000);
    return () => clearInterval(t);
  }, []);

  const running = useMemo(() => {
    const list = [...received, ...sent].filter(
      (c) => c.status === 'active' || c.status === 'generating',
    );
    // Those the user can play come first.
    return list.sort(
      (a, b) => Number(challengeSide(b, uid).canPlay) - Number(challengeSide(a, uid).canPlay),
    );
  }, [received, sent, uid]);

  const person = (id: string) =>
    id === uid
      ? { name: 'Vous', photo: user.photoURL ?? null, initialOf: user.displayName }
      : {
          name: users[id]?.displayName || 'Joueur',
          photo: users[id]?.photoURL ?? null,
          initialOf: users[id]?.displayName || 'Joueur',
        };

  if (isLoading) {
    return (
      <section className="flex flex-col gap-4">
        <h2 className="text-xl font-extrabold">Défis</h2>
        <div role="status" aria-label="Chargement" className="flex flex-col gap-3">
          <Placeholder className="h-20" />
          <Placeholder className="h-20" />
        </div>
      </section>
    );
  }

  return (
    <section className="flex flex-col gap-5" data-testid="challenges-tab">
      <div className="flex flex-wrap items-center justify-between gap-3">
        <h2 className="flex items-center gap-2 text-xl font-extrabold">
          Défis
          {running.length > 0 && (
            <span className="flex size-6 items-center justify-center rounded-full bg-emerald-500 text-xs font-bold text-white">
              {running.length}
            </span>
          )}
        </h2>
        <Button
          onClick={() => navigate('/create-challenge')}
          className="bg-none bg-emerald-500 shadow-emerald-500/25"
        >
          <Swords className="size-4" /> Défier un collègue
        </Button>
      </div>

      {running.length === 0 ? (
        <div className="flex flex-col items-center rounded-[28px] border border-dashed border-slate-300 bg-white/60 px-8 py-12 text-center dark:border-night-line dark:bg-night-raised/60">
          <Swords className="size-9 text-slate-400" />
          <p className="mt-3 font-bold">Aucun défi en cours</p>
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">Défiez vos collègues !</p>
        </div>
      ) : (
        <ul className="flex flex-col gap-3">
          {running.map((c) => (
            <RunningCard
              key={c.id}
              challenge={c}
              uid={uid}
              now={now}
              person={person}
              onOpen={() => setOpenId(c.id)}
            />
          ))}
        </ul>
      )}

      {completed.length > 0 && (
        <div className="rounded-3xl border border-slate-200 bg-white dark:border-night-line dark:bg-night-raised">
          <button
            type="button"
            aria-expanded={pastOpen}
            onClick={() => setPastOpen((o) => !o)}
            className="flex w-full items-center justify-between px-5 py-4 font-bold"
          >
            Défis terminés ({completed.length})
            <ChevronDown className={cn('size-5 transition', pastOpen && 'rotate-180')} />
          </button>
          {pastOpen && (
            <ul className="flex flex-col border-t border-slate-100 dark:border-night-line">
              {completed.slice(0, 10).map((c) => {
                const side = challengeSide(c, uid);
                const other = person(side.otherUid);
                const label =
                  c.outcome === 'draw'
                    ? 'Égalité'
                    : isMyWin(c.outcome, side.isCreator)
                      ? 'Victoire'
                      : 'Défaite';
                const day = c.completedAt ?? c.createdAt;
                return (
                  <li key={c.id}>
                    <button
                      type="button"
                      onClick={() => setOpenId(c.id)}
                      className="flex w-full items-center gap-3 px-5 py-3 text-left hover:bg-slate-50 dark:hover:bg-white/5"
                    >
                      <Avatar
                        name={other.initialOf}
                        photoURL={other.photo}
                        className="size-9 text-xs"
                      />
                      <span className="flex-1">
                        <span className="block font-semibold">vs {other.name}</span>
                        <span className="block text-xs text-slate-500 dark:text-slate-400">
                          {GAME_TYPE_LABELS[c.gameType]}
                        </span>
                      </span>
                      <span
                        className={cn(
                          'rounded-full px-2.5 py-1 text-xs font-bold',
                          label === 'Victoire'
                            ? 'bg-emerald-100 text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300'
                            : label === 'Égalité'
                              ? 'bg-amber-100 text-amber-700 dark:bg-amber-500/15 dark:text-amber-300'
                              : 'bg-red-100 text-red-700 dark:bg-red-500/15 dark:text-red-300',
                        )}
                      >
                        {label}
                      </span>
                      <span className="w-14 text-right text-xs text-slate-500">
                        {day ? SHORT_DAY.format(day) : ''}
                      </span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}

      {openId && <ChallengeGameModal challengeId={openId} onClose={() => setOpenId(null)} />}
    </section>
  );
}

function RunningCard({
  challenge,
  uid,
  now,
  person,
  onOpen,
}: {
  challenge: Challenge;
  uid: string;
  now: Date;
  person: (id: string) => { name: string; photo: string | null; initialOf: string };
  onOpen: () => void;
}) {
  const side = challengeSide(challenge, uid);
  const creator = person(challenge.creatorUid);
  const opponent = person(challenge.opponentUid);
  return (
    <li>
      <button
        type="button"
        onClick={onOpen}
        className="flex w-full items-center gap-4 rounded-3xl border border-slate-200 bg-white p-4 text-left shadow-sm transition hover:shadow-md dark:border-night-line dark:bg-night-raised"
      >
        <span className="flex items-center -space-x-2">
          <Avatar
            name={creator.initialOf}
            photoURL={creator.photo}
            className="size-10 text-sm ring-2 ring-white dark:ring-night-raised"
          />
          <Avatar
            name={opponent.initialOf}
            photoURL={opponent.photo}
            className="size-10 text-sm ring-2 ring-white dark:ring-night-raised"
          />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate font-bold">
            {creator.name} vs {opponent.name}
          </span>
          <span className="block truncate text-xs text-slate-500 dark:text-slate-400">
            {GAME_TYPE_LABELS[challenge.gameType]} ·{' '}
            {themeLabel(challenge.gameType, challenge.theme)} ·{' '}
            {getChallengeTimeRemaining(challenge.expiresAt, now)}
          </span>
        </span>
        {challenge.status === 'generating' ? (
          <span className="text-sm font-semibold text-slate-500">Génération...</span>
        ) : side.canPlay ? (
          <span className="rounded-xl bg-emerald-500 px-4 py-2 text-sm font-bold text-white shadow-md shadow-emerald-500/25">
            Jouer
          </span>
        ) : (
          <span className="rounded-xl bg-slate-100 px-4 py-2 text-sm font-semibold text-slate-600 dark:bg-white/10 dark:text-slate-300">
            En attente
          </span>
        )}
      </button>
    </li>
  );
}
