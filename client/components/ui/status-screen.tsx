import type { LucideIcon } from 'lucide-react';
import type { ReactNode } from 'react';

import { cn } from './cn';

const TONES = {
  amber: 'bg-amber-100 text-amber-600 dark:bg-amber-500/15 dark:text-amber-400',
  red: 'bg-red-100 text-red-600 dark:bg-red-500/15 dark:text-red-400',
  green: 'bg-emerald-100 text-emerald-600 dark:bg-emerald-500/15 dark:text-emerald-400',
};

/** A whole-screen message card: symbol, heading, text and actions. */
export function StatusScreen({
  icon: Icon,
  tone,
  title,
  children,
}: {
  icon: LucideIcon;
  tone: keyof typeof TONES;
  title: string;
  children: ReactNode;
}) {
  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      <div className="w-full max-w-md animate-slide-up rounded-3xl border border-slate-200 bg-white p-10 text-center shadow-xl dark:border-night-line dark:bg-night-raised">
        <div
          className={cn(
            'mx-auto flex size-16 items-center justify-center rounded-2xl',
            TONES[tone],
          )}
        >
          <Icon className="size-8" />
        </div>
        <h1 className="mt-6 text-2xl font-extrabold tracking-tight">{title}</h1>
        {children}
      </div>
    </main>
  );
}
