import { cn } from '@/components/ui/cn';

/** A grey block standing in for content that is still loading. */
export function Placeholder({ className }: { className?: string }) {
  return (
    <div
      aria-hidden
      className={cn('animate-pulse rounded-3xl bg-slate-200/80 dark:bg-white/[0.06]', className)}
    />
  );
}

export function PlaceholderStack({ count, className }: { count: number; className?: string }) {
  return (
    <div role="status" aria-label="Chargement" className="flex flex-col gap-4">
      {Array.from({ length: count }, (_, i) => (
        <Placeholder key={i} className={className} />
      ))}
    </div>
  );
}
