import {
  ArrowDownLeft,
  ArrowUpRight,
  Award,
  CalendarCheck,
  Gamepad2,
  Gift,
  type LucideIcon,
  Minus,
  PartyPopper,
  Sparkles,
  TrendingDown,
  TrendingUp,
} from 'lucide-react';

import { cn } from '@/components/ui/cn';
import { formatFrNumber } from '@/lib/format';
import { type Transaction, TRANSACTION_KINDS, type TransactionKind } from '@/lib/zidaz/ledger';
import { countKinds, transactionAge, WALLET_COUNTERS } from '@/lib/zidaz/wallet';

const CARD =
  'rounded-3xl border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised';

export function BalanceCard({
  loaded,
  balance,
  weeklyChange,
}: {
  loaded: boolean;
  balance: number;
  weeklyChange: number;
}) {
  return (
    <section className="relative overflow-hidden rounded-3xl bg-gradient-to-br from-brand via-violet-600 to-accent p-7 text-white shadow-xl shadow-brand/25">
      <div aria-hidden className="absolute -top-16 -right-10 size-56 rounded-full bg-white/10" />
      <div aria-hidden className="absolute -bottom-20 right-24 size-40 rounded-full bg-white/5" />
      <h2 className="relative text-sm font-semibold text-white/80">Mon portefeuille</h2>
      {loaded ? (
        <p
          className="relative mt-2 text-5xl font-extrabold tracking-tight tabular-nums"
          data-testid="wallet-page-balance"
        >
          {formatFrNumber(balance)} <span className="text-amber-300">ɱ</span>
        </p>
      ) : (
        <div className="relative mt-3 h-12 w-48 animate-pulse rounded-xl bg-white/20" aria-hidden />
      )}
      {loaded ? (
        <WeeklyBadge change={weeklyChange} />
      ) : (
        <div
          className="relative mt-4 h-7 w-40 animate-pulse rounded-full bg-white/15"
          aria-hidden
        />
      )}
    </section>
  );
}

function WeeklyBadge({ change }: { change: number }) {
  const tone =
    change > 0
      ? 'bg-emerald-400/25 text-emerald-50'
      : change < 0
        ? 'bg-red-500/30 text-red-50'
        : 'bg-white/15 text-white/80';
  const Icon = change > 0 ? TrendingUp : change < 0 ? TrendingDown : Minus;
  const text =
    change > 0 ? `+${formatFrNumber(change)}` : change < 0 ? formatFrNumber(change) : '0';
  return (
    <span
      className={cn(
        'relative mt-4 inline-flex items-center gap-1.5 rounded-full px-3 py-1 text-xs font-bold',
        tone,
      )}
    >
      <Icon className="size-3.5" />
      {text} ɱ cette semaine
    </span>
  );
}

const COUNTER_ICONS: Record<string, LucideIcon> = {
  Zidaz: CalendarCheck,
  Recus: ArrowDownLeft,
  Envoyes: ArrowUpRight,
  Events: PartyPopper,
  Jeux: Gamepad2,
  Bonus: Sparkles,
};

export function WalletCounters({ transactions }: { transactions: readonly Transaction[] }) {
  return (
    <div className="grid grid-cols-6 gap-3">
      {WALLET_COUNTERS.map(({ label, kinds }) => {
        const Icon = COUNTER_ICONS[label];
        return (
          <div key={label} className={cn(CARD, 'flex flex-col items-center p-4 text-center')}>
            <Icon className="size-5 text-brand dark:text-violet-300" />
            <span className="mt-2 text-xl font-extrabold tabular-nums">
              {countKinds(transactions, kinds)}
            </span>
            <span className="text-xs font-semibold text-slate-500 dark:text-slate-400">
              {label}
            </span>
          </div>
        );
      })}
    </div>
  );
}

const KIND_ICONS: Partial<Record<TransactionKind, LucideIcon>> = {
  checkin: CalendarCheck,
  gift_received: Gift,
  gift_sent: Gift,
  event_reward: PartyPopper,
  blindtest_win: Gamepad2,
  quiz_win: Gamepad2,
  challenge_win: Award,
};

export function TransactionHistory({
  isLoading,
  transactions,
  now = new Date(),
}: {
  isLoading: boolean;
  transactions: readonly Transaction[];
  now?: Date;
}) {
  return (
    <section className={CARD}>
      <h2 className="text-lg font-bold">Historique des transactions</h2>
      <div className="mt-4 max-h-[560px] space-y-1 overflow-y-auto">
        {isLoading ? (
          Array.from({ length: 5 }, (_, i) => (
            <div
              key={i}
              className="h-14 animate-pulse rounded-2xl bg-slate-100 dark:bg-white/5"
              aria-hidden
            />
          ))
        ) : transactions.length === 0 ? (
          <p className="py-12 text-center text-sm text-slate-500 dark:text-slate-400">
            Aucune transaction pour le moment
          </p>
        ) : (
          transactions.map((t) => <TransactionRow key={t.id} transaction={t} now={now} />)
        )}
      </div>
    </section>
  );
}

function TransactionRow({ transaction: t, now }: { transaction: Transaction; now: Date }) {
  const credit = t.sign > 0;
  const Icon = KIND_ICONS[t.kind] ?? (credit ? ArrowDownLeft : ArrowUpRight);
  return (
    <div className="flex items-center gap-3 rounded-2xl px-3 py-2.5 transition hover:bg-slate-50 dark:hover:bg-white/5">
      {t.photoURL ? (
        <img src={t.photoURL} alt="" className="size-10 rounded-full object-cover" />
      ) : (
        <span
          className={cn(
            'flex size-10 shrink-0 items-center justify-center rounded-full',
            credit
              ? 'bg-emerald-100 text-emerald-600 dark:bg-emerald-500/15 dark:text-emerald-400'
              : 'bg-red-100 text-red-600 dark:bg-red-500/15 dark:text-red-400',
          )}
        >
          <Icon className="size-4" />
        </span>
      )}
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-semibold">
          {t.label || TRANSACTION_KINDS[t.kind].label}
        </p>
        {t.message && (
          <p className="truncate text-xs text-slate-500 dark:text-slate-400">{t.message}</p>
        )}
      </div>
      <div className="text-right">
        <p
          className={cn(
            'text-sm font-extrabold tabular-nums',
            credit ? 'text-emerald-600 dark:text-emerald-400' : 'text-red-600 dark:text-red-400',
          )}
        >
          {credit ? '+' : '-'}
          {formatFrNumber(t.amount)} ɱ
        </p>
        <p className="text-[11px] text-slate-400">{transactionAge(t.date, now)}</p>
      </div>
    </div>
  );
}
