import { CalendarRange, Gift, HandCoins, TrendingUp } from 'lucide-react';
import { type ReactNode, useState } from 'react';
import { Link, useNavigate } from 'react-router';

import { NotificationBell } from '@/components/notifications/notification-bell';
import { cn } from '@/components/ui/cn';
import { SendGiftDialog } from '@/components/zidaz/send-gift-dialog';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { formatFrNumber } from '@/lib/format';
import { useDockBadge, useUnreadNotificationsCount } from '@/lib/notifications/hooks';
import { dailyChange, levelById } from '@/lib/pulse/levels';
import { useMyPulse } from '@/lib/pulse/use-my-pulse';
import { useWeeklyCoinChange } from '@/lib/zidaz/hooks';

import { WeekAgendaDialog } from './week-agenda-dialog';

export const TOP_BAR_HEIGHT = 80;

const CHIP =
  'flex h-12 shrink-0 items-center gap-3 rounded-2xl border border-slate-200 bg-white px-3.5 transition hover:border-brand/50 hover:shadow-sm dark:border-night-line dark:bg-night-raised dark:hover:border-brand/50';
const ACTION =
  'inline-flex h-10 shrink-0 items-center gap-2 rounded-xl px-3 text-sm font-semibold transition';

/** `trailing` ends the bar (the employee layout puts the right panel's toggle there). */
export function TopBar({ trailing }: { trailing?: ReactNode }) {
  const { count } = useUnreadNotificationsCount();
  useDockBadge(count);
  const [giftOpen, setGiftOpen] = useState(false);
  const [agendaOpen, setAgendaOpen] = useState(false);
  const navigate = useNavigate();

  return (
    <header
      style={{ height: TOP_BAR_HEIGHT }}
      className={cn(
        '@container sticky top-0 z-30 flex items-center gap-2 border-b border-slate-200/80 bg-slate-50/85 px-5 whitespace-nowrap backdrop-blur dark:border-night-line dark:bg-night/85',
      )}
    >
      <PulseChip />
      <WalletChip />
      <button
        type="button"
        onClick={() => setGiftOpen(true)}
        className={cn(
          ACTION,
          'bg-gradient-to-r from-brand to-accent text-white shadow-md shadow-brand/25 hover:brightness-110',
        )}
      >
        <Gift className="size-4" />
        Offrir
      </button>
      <button
        type="button"
        onClick={() => navigate('/teamgift')}
        aria-label="Cagnotte"
        className={cn(
          ACTION,
          'border border-slate-200 bg-white text-slate-700 hover:border-pink-400 hover:text-pink-600 dark:border-night-line dark:bg-night-raised dark:text-slate-200 dark:hover:text-pink-300',
        )}
      >
        <HandCoins className="size-4" />
        <span className="hidden @3xl:inline">Cagnotte</span>
      </button>

      <div className="ml-auto flex items-center gap-2">
        <button
          type="button"
          onClick={() => setAgendaOpen(true)}
          aria-label="Cette semaine"
          className={cn(
            ACTION,
            'text-slate-600 hover:bg-white hover:text-slate-900 dark:text-slate-300 dark:hover:bg-white/5 dark:hover:text-white',
          )}
        >
          <CalendarRange className="size-4" />
          <span className="hidden @3xl:inline">Cette semaine</span>
        </button>
        <NotificationBell count={count} />
        {trailing}
      </div>

      <SendGiftDialog open={giftOpen} onOpenChange={setGiftOpen} />
      <WeekAgendaDialog open={agendaOpen} onOpenChange={setAgendaOpen} />
    </header>
  );
}

function PulseChip() {
  const { snapshot } = useMyPulse();
  const level = snapshot ? levelById(snapshot.level) : null;
  const change = snapshot ? dailyChange(snapshot) : 0;
  return (
    <Link to="/pulse" className={CHIP} aria-label="Mon pulse">
      <span className="hidden size-8 items-center justify-center rounded-xl bg-violet-500/10 @4xl:flex text-violet-500">
        <TrendingUp className="size-4" />
      </span>
      <span className="flex flex-col leading-tight">
        <span className="text-sm font-extrabold tabular-nums">
          {snapshot ? Math.round(snapshot.moodScore) : '--'}
          <span className="font-semibold text-slate-400">/100</span>
        </span>
        {level ? (
          <span className="text-[11px] font-semibold">
            <span style={{ color: level.color }}>{level.label}</span>
            {change !== 0 && (
              <span className="text-slate-500 dark:text-slate-400">
                {' · '}
                {change > 0 ? `+${change}` : change}
              </span>
            )}
          </span>
        ) : (
          <span className="text-[11px] font-semibold text-slate-500 dark:text-slate-400">
            Pulse
          </span>
        )}
      </span>
    </Link>
  );
}

function WalletChip() {
  const { user } = useRequiredAuth();
  const change = useWeeklyCoinChange();
  return (
    <Link to="/wallet" className={CHIP} aria-label="Mon portefeuille">
      <span className="hidden size-8 items-center justify-center rounded-xl bg-amber-400/15 @4xl:flex text-base font-extrabold text-amber-500">
        ɱ
      </span>
      <span className="flex flex-col leading-tight">
        <span className="text-sm font-extrabold tabular-nums" data-testid="wallet-balance">
          {formatFrNumber(user.vodeRevus ?? 0)} ɱ
        </span>
        <WeeklyChange change={change} />
      </span>
    </Link>
  );
}

function WeeklyChange({ change }: { change: number }) {
  if (change > 0) {
    return (
      <span className="text-[11px] font-semibold text-emerald-600 dark:text-emerald-400">
        ↗ +{formatFrNumber(change)} cette sem.
      </span>
    );
  }
  if (change < 0) {
    return (
      <span className="text-[11px] font-semibold text-red-600 dark:text-red-400">
        ↘ {formatFrNumber(change)} cette sem.
      </span>
    );
  }
  return (
    <span className="text-[11px] font-semibold text-slate-500 dark:text-slate-400">
      0 cette sem.
    </span>
  );
}
