import { X } from 'lucide-react';
import type { CSSProperties, ReactNode } from 'react';

import { cn } from '@/components/ui/cn';

/** The surface every panel of the play screen sits on, in both themes. */
export function PlayCard({
  children,
  className,
  style,
}: {
  children: ReactNode;
  className?: string;
  style?: CSSProperties;
}) {
  return (
    <section
      style={style}
      className={cn(
        'rounded-3xl border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised',
        className,
      )}
    >
      {children}
    </section>
  );
}

/** A centred message card: big symbol, heading, text and optional actions. */
export function PlayMessage({
  symbol,
  title,
  children,
  className,
}: {
  symbol?: ReactNode;
  title: ReactNode;
  children?: ReactNode;
  className?: string;
}) {
  return (
    <PlayCard className={cn('flex flex-col items-center py-14 text-center', className)}>
      {symbol && <div className="mb-4 text-5xl">{symbol}</div>}
      <h2 className="text-2xl font-extrabold tracking-tight">{title}</h2>
      {children}
    </PlayCard>
  );
}

/** The cross that leaves the screen (through the leaving rules of the page). */
export function CloseButton({
  label,
  onClick,
  className,
}: {
  label: string;
  onClick: () => void;
  className?: string;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      onClick={onClick}
      className={cn(
        'shrink-0 rounded-xl p-2 text-slate-500 transition hover:bg-slate-100 hover:text-slate-900 dark:text-slate-400 dark:hover:bg-white/10 dark:hover:text-white',
        className,
      )}
    >
      <X className="size-5" />
    </button>
  );
}
