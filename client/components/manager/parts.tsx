// Small pieces the manager pages share: cards, headings, states.
import { AlertTriangle, Lock, type LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

import { cn } from '@/components/ui/cn';
import { useOrg } from '@/lib/org/org-provider';
import type { ManagerScopeId } from '@/lib/manager/stats-service';

export function ManagerCard({
  children,
  className,
  label,
}: {
  children: ReactNode;
  className?: string;
  label?: string;
}) {
  return (
    <section
      aria-label={label}
      className={cn(
        'rounded-3xl border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised',
        className,
      )}
    >
      {children}
    </section>
  );
}

export function PageHeading({
  icon: Icon,
  title,
  children,
}: {
  icon: LucideIcon;
  title: ReactNode;
  children?: ReactNode;
}) {
  return (
    <header className="mb-6 flex items-center gap-4">
      <span className="flex size-12 shrink-0 items-center justify-center rounded-2xl bg-gradient-to-br from-indigo-500 to-violet-500 text-white shadow-lg shadow-indigo-500/25">
        <Icon className="size-6" />
      </span>
      <div className="min-w-0">
        <h1 className="text-2xl font-extrabold tracking-tight">{title}</h1>
        {children && (
          <div className="mt-0.5 text-sm text-slate-500 dark:text-slate-400">{children}</div>
        )}
      </div>
    </header>
  );
}

export function LoadError() {
  return (
    <ManagerCard className="flex items-center gap-3 text-red-600 dark:text-red-300">
      <AlertTriangle className="size-5 shrink-0" />
      <p className="font-semibold">Erreur de chargement</p>
    </ManagerCard>
  );
}

export function AnonymisedNotice({ threshold }: { threshold: number }) {
  return (
    <ManagerCard className="flex flex-col items-center py-14 text-center">
      <span className="flex size-14 items-center justify-center rounded-2xl bg-slate-100 text-slate-500 dark:bg-white/10 dark:text-slate-300">
        <Lock className="size-7" />
      </span>
      <h2 className="mt-5 text-xl font-bold">Données anonymisées</h2>
      <p className="mt-2 text-[15px] text-slate-500 dark:text-slate-400">
        Minimum {threshold} répondants requis
      </p>
    </ManagerCard>
  );
}

/** The scope's name: the service's, or "Global" for the whole organisation. */
export function useScopeName(scope: ManagerScopeId): string {
  const { getServiceById } = useOrg();
  if (scope === null) return 'Global';
  return getServiceById(scope)?.name ?? 'Global';
}

export const TONE_TEXT = {
  success: 'text-emerald-600 dark:text-emerald-400',
  warning: 'text-amber-600 dark:text-amber-400',
  danger: 'text-red-600 dark:text-red-400',
} as const;
