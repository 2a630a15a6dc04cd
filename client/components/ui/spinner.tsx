import { Loader2 } from 'lucide-react';

import { cn } from './cn';

export function Spinner({ className }: { className?: string }) {
  return <Loader2 aria-hidden className={cn('animate-spin', className ?? 'size-5')} />;
}

/** Whole-screen waiting state with an optional line of text under the spinner. */
export function FullScreenSpinner({ label }: { label?: string }) {
  return (
    <div
      role="status"
      aria-live="polite"
      className="flex min-h-screen flex-col items-center justify-center gap-4 text-slate-500 dark:text-slate-400"
    >
      <Spinner className="size-9 text-brand" />
      {label && <p className="text-sm font-medium">{label}</p>}
    </div>
  );
}
