import { cn } from './cn';

/** First letters of the name (first two words), for an avatar without a photo. */
export function initialsOf(name: string | undefined | null): string {
  const words = (name ?? '').trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return '?';
  return words
    .slice(0, 2)
    .map((w) => w[0])
    .join('')
    .toUpperCase();
}

export function Avatar({
  name,
  photoURL,
  className,
  muted = false,
}: {
  name: string;
  photoURL?: string | null;
  className?: string;
  muted?: boolean;
}) {
  const base = cn(
    'inline-flex shrink-0 items-center justify-center overflow-hidden rounded-full font-bold select-none',
    muted && 'opacity-60 grayscale',
    className ?? 'size-10 text-sm',
  );
  if (photoURL) return <img src={photoURL} alt="" className={cn(base, 'object-cover')} />;
  return (
    <span
      aria-hidden
      className={cn(base, 'bg-gradient-to-br from-brand/90 to-accent/80 text-white')}
    >
      {initialsOf(name)}
    </span>
  );
}
