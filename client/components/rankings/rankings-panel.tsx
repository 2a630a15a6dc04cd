import { ChevronLeft, ChevronRight, Gift, Trophy } from 'lucide-react';
import { useState } from 'react';

import { cn } from '@/components/ui/cn';
import { useOrg } from '@/lib/org/org-provider';
import { useLeaderboard, type RankingKind } from '@/lib/rankings/hooks';
import {
  formatMonthName,
  formatPoints,
  getCurrentMonth,
  type Leaderboard,
  playerRanks,
  prizeOfMonth,
  type RankedPlayer,
  type RankedTeam,
  shiftMonth,
  teamPoints,
  teamRanks,
} from '@/lib/rankings/rankings';

const RANK_COLOURS = ['#F59E0B', '#9CA3AF', '#CD7F32'];
const ONE_DECIMAL = new Intl.NumberFormat('fr-FR', {
  minimumFractionDigits: 1,
  maximumFractionDigits: 1,
});

export function RankingsPanel() {
  return (
    <div className="space-y-6 p-4 pt-6">
      <RankingSection kind="monthly" title="Rive Vedad" />
      <RankingSection kind="games" title="Classement jeux" />
    </div>
  );
}

/** Whether the compact view hides rows the full view would show. */
export function hasMoreRows(board: Leaderboard): boolean {
  return (board.individual?.length ?? 0) >= 3 || (board.teams?.length ?? 0) > 3;
}

function RankingSection({ kind, title }: { kind: RankingKind; title: string }) {
  const current = getCurrentMonth();
  const [month, setMonth] = useState(current);
  const [full, setFull] = useState(false);
  const { isLoading, leaderboard } = useLeaderboard(kind, month);
  const players = leaderboard?.individual ?? [];
  const teams = leaderboard?.teams ?? [];
  const ranksOfPlayers = playerRanks(players);
  const ranksOfTeams = teamRanks(teams);
  const go = (delta: number) => {
    setMonth((m) => shiftMonth(m, delta));
    setFull(false);
  };
  const monthName = formatMonthName(month);

  return (
    <section aria-label={title}>
      <div className="flex items-center gap-2">
        <Trophy className="size-4 text-amber-500" />
        <h2 className="text-sm font-extrabold tracking-tight">{title}</h2>
      </div>
      <div className="mt-2 flex items-center justify-between rounded-xl bg-slate-50 px-1 py-1 dark:bg-white/5">
        <NavButton label="Mois précédent" onClick={() => go(-1)}>
          <ChevronLeft className="size-4" />
        </NavButton>
        <span className="text-xs font-semibold">
          {monthName.charAt(0).toUpperCase() + monthName.slice(1)}
        </span>
        <NavButton label="Mois suivant" disabled={month >= current} onClick={() => go(1)}>
          <ChevronRight className="size-4" />
        </NavButton>
      </div>

      {kind === 'monthly' && month === current && !full && <PrizeCard month={current} />}

      {isLoading ? (
        <div className="mt-3 space-y-2" aria-hidden>
          {[0, 1, 2].map((i) => (
            <div key={i} className="h-10 animate-pulse rounded-xl bg-slate-100 dark:bg-white/5" />
          ))}
        </div>
      ) : players.length === 0 && teams.length === 0 ? (
        <p className="mt-3 rounded-xl border border-dashed border-slate-200 py-6 text-center text-xs text-slate-500 dark:border-night-line dark:text-slate-400">
          Pas encore de classement
        </p>
      ) : full ? (
        <div className="mt-3">
          <button
            type="button"
            onClick={() => setFull(false)}
            className="flex items-center gap-1 text-xs font-semibold text-brand dark:text-violet-300"
          >
            <ChevronLeft className="size-3.5" /> Retour
          </button>
          <p className="mt-2 text-xs font-bold">Classement complet</p>
          <Heading>Joueurs</Heading>
          {players.map((p, i) => (
            <PlayerRow
              key={p.uid}
              player={p}
              rank={ranksOfPlayers[i]}
              kind={kind}
              showGames={false}
            />
          ))}
          <Heading>Équipes</Heading>
          {teams.map((t, i) => (
            <TeamRow key={t.serviceId} team={t} rank={ranksOfTeams[i]} />
          ))}
        </div>
      ) : (
        <div className="mt-3">
          {players.slice(0, 3).map((p, i) => (
            <PlayerRow key={p.uid} player={p} rank={ranksOfPlayers[i]} kind={kind} showGames />
          ))}
          {teams.length > 0 && <Heading>Équipes</Heading>}
          {teams.slice(0, 3).map((t, i) => (
            <TeamRow key={t.serviceId} team={t} rank={ranksOfTeams[i]} />
          ))}
          {leaderboard && hasMoreRows(leaderboard) && (
            <button
              type="button"
              onClick={() => setFull(true)}
              className="mt-2 flex items-center gap-0.5 text-xs font-semibold text-brand dark:text-violet-300"
            >
              Voir plus <ChevronRight className="size-3.5" />
            </button>
          )}
        </div>
      )}
    </section>
  );
}

function Heading({ children }: { children: string }) {
  return (
    <p className="mt-3 mb-1 text-[11px] font-bold tracking-wide text-slate-400 uppercase">
      {children}
    </p>
  );
}

/** "#2" in the medal colour of its rank, so tied players share the colour too. */
function Rank({ rank }: { rank: number }) {
  return (
    <span
      style={{ color: RANK_COLOURS[rank - 1] }}
      className={cn('w-7 shrink-0 text-xs font-extrabold', rank > 3 && 'text-slate-400')}
    >
      #{rank}
    </span>
  );
}

function PlayerRow({
  player,
  rank,
  kind,
  showGames,
}: {
  player: RankedPlayer;
  rank: number;
  kind: RankingKind;
  showGames: boolean;
}) {
  const name = player.displayName ?? '';
  return (
    <div className="flex items-center gap-2 rounded-xl px-1.5 py-1.5">
      <Rank rank={rank} />
      {player.photoURL ? (
        <img src={player.photoURL} alt="" className="size-7 rounded-full object-cover" />
      ) : (
        <span className="flex size-7 items-center justify-center rounded-full bg-gradient-to-br from-brand/80 to-accent/70 text-[11px] font-bold text-white">
          {name.charAt(0).toUpperCase() || '?'}
        </span>
      )}
      <span className="min-w-0 flex-1">
        <span className="block truncate text-xs font-semibold">{name}</span>
        {kind === 'games' && showGames && (
          <span className="block text-[10.5px] text-slate-500 dark:text-slate-400">
            {player.wins ?? 0}V · {player.gamesPlayed ?? 0}J
          </span>
        )}
      </span>
      {kind === 'monthly' && (
        <span className="text-xs font-bold tabular-nums">
          {ONE_DECIMAL.format(player.activityScore ?? 0)} pts
        </span>
      )}
    </div>
  );
}

function TeamRow({ team, rank }: { team: RankedTeam; rank: number }) {
  return (
    <div className="flex items-center gap-2 rounded-xl px-1.5 py-1.5">
      <Rank rank={rank} />
      <span className="min-w-0 flex-1 truncate text-xs font-semibold">{team.serviceName}</span>
      <span className="text-xs font-bold tabular-nums">{formatPoints(teamPoints(team))} pts</span>
    </div>
  );
}

function PrizeCard({ month }: { month: string }) {
  const { org } = useOrg();
  const prize = prizeOfMonth(org?.moodAwardPrizes, month);
  if (!prize) return null;
  return (
    <div className="mt-3 overflow-hidden rounded-2xl border border-amber-300/60 bg-gradient-to-br from-amber-50 to-pink-50 p-3 dark:border-amber-400/30 dark:from-amber-400/10 dark:to-pink-500/10">
      <span className="inline-flex items-center gap-1 rounded-full bg-amber-400/20 px-2 py-0.5 text-[10.5px] font-bold text-amber-700 dark:text-amber-300">
        <Trophy className="size-3" /> Lot du mois
      </span>
      <div className="mt-2 flex items-center gap-3">
        {prize.photoUrl ? (
          <img src={prize.photoUrl} alt="" className="size-14 rounded-xl object-cover" />
        ) : (
          <span className="flex size-14 items-center justify-center rounded-xl bg-white/80 text-pink-500 dark:bg-white/10">
            <Gift className="size-6" />
          </span>
        )}
        <div className="min-w-0">
          <span className="inline-block rounded-full bg-brand/10 px-2 py-0.5 text-[10px] font-bold text-brand dark:text-violet-300">
            {prize.audience === 'team' ? 'Pour l’équipe gagnante' : 'Pour le tessiver n°1'}
          </span>
          <p className="mt-1 text-sm leading-tight font-bold">{prize.title}</p>
          {prize.subtitle && (
            <p className="text-xs text-slate-500 dark:text-slate-400">{prize.subtitle}</p>
          )}
        </div>
      </div>
    </div>
  );
}

function NavButton({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled?: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className="rounded-lg p-1 text-slate-500 transition hover:bg-white hover:text-slate-900 disabled:opacity-30 dark:hover:bg-white/10 dark:hover:text-white"
    >
      {children}
    </button>
  );
}
