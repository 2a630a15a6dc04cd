import { ChevronDown, Gamepad2, Lightbulb, Music, Trophy } from 'lucide-react';
import { useState } from 'react';
import { useNavigate } from 'react-router';

import { Placeholder } from '@/components/checkin/placeholders';
import { cn } from '@/components/ui/cn';
import { formatShortDay, gameTheme, isQuiz } from '@/lib/games/blindtest';
import { useBlindTestGames } from '@/lib/games/hooks';

import { GameCard } from './game-card';

/** The dashboard's "Jeux" tab: upcoming games as cards, then the finished ones. */
export function GamesTab() {
  const { upcomingGames, pastGames, isLoading } = useBlindTestGames();
  const [pastOpen, setPastOpen] = useState(false);
  const navigate = useNavigate();

  if (isLoading) {
    return (
      <section className="flex flex-col gap-4">
        <h2 className="text-xl font-extrabold">Jeux</h2>
        <div role="status" aria-label="Chargement" className="flex gap-4">
          <Placeholder className="h-64 w-64" />
          <Placeholder className="h-64 w-64" />
        </div>
      </section>
    );
  }

  return (
    <section className="flex flex-col gap-5">
      <h2 className="flex items-center gap-2 text-xl font-extrabold">
        Jeux
        {upcomingGames.length > 0 && (
          <span className="flex size-6 items-center justify-center rounded-full bg-emerald-500 text-xs font-bold text-white">
            {upcomingGames.length}
          </span>
        )}
      </h2>
      {upcomingGames.length === 0 ? (
        <div className="flex flex-col items-center rounded-[28px] border border-dashed border-slate-300 bg-white/60 px-8 py-12 text-center dark:border-night-line dark:bg-night-raised/60">
          <Gamepad2 className="size-9 text-slate-400" />
          <p className="mt-3 font-bold">Aucun jeu programmé</p>
          <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
            Les prochains jeux apparaîtront ici
          </p>
        </div>
      ) : (
        <div className="-mx-1 flex gap-4 overflow-x-auto px-1 pb-3">
          {upcomingGames.map((g) => (
            <GameCard key={g.id} game={g} />
          ))}
        </div>
      )}
      {pastGames.length > 0 && (
        <div className="rounded-3xl border border-slate-200 bg-white dark:border-night-line dark:bg-night-raised">
          <button
            type="button"
            aria-expanded={pastOpen}
            onClick={() => setPastOpen((o) => !o)}
            className="flex w-full items-center justify-between px-5 py-4 text-left font-semibold"
          >
            Parties terminées ({pastGames.length})
            <ChevronDown className={cn('size-4 transition', pastOpen && 'rotate-180')} />
          </button>
          {pastOpen && (
            <ul className="divide-y divide-slate-100 border-t border-slate-100 dark:divide-night-line dark:border-night-line">
              {pastGames.map((g) => {
                const theme = gameTheme(g);
                return (
                  <li key={g.id}>
                    <button
                      type="button"
                      onClick={() => navigate(`/game?id=${g.id}`)}
                      className="flex w-full items-center gap-3 px-5 py-3 text-left text-sm hover:bg-slate-50 dark:hover:bg-white/5"
                    >
                      {isQuiz(g) ? (
                        <Lightbulb className="size-4 text-indigo-500" />
                      ) : (
                        <Music className="size-4 text-orange-500" />
                      )}
                      <span className="flex-1 truncate font-semibold">
                        {isQuiz(g) ? 'Quiz' : 'Blind Test'}
                        {theme ? ` — ${theme}` : ''}
                      </span>
                      <span className="text-slate-500">
                        {formatShortDay(g.endedAt ?? g.scheduledAt)}
                      </span>
                      {g.winnerName && (
                        <span className="inline-flex items-center gap-1 text-amber-600">
                          <Trophy className="size-3.5" /> {g.winnerName}
                        </span>
                      )}
                      <span className="text-slate-500">{g.playerCount ?? 0} joueurs</span>
                    </button>
                  </li>
                );
              })}
            </ul>
          )}
        </div>
      )}
    </section>
  );
}
