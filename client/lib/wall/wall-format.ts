// Times and counts as the wall writes them.
import { toDateOrNull } from '../time-values';

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

const SHORT_DAY = new Intl.DateTimeFormat('fr-FR', { day: 'numeric', month: 'short' });
const LONG_DAY = new Intl.DateTimeFormat('fr-FR', {
  weekday: 'long',
  day: 'numeric',
  month: 'long',
});

/** Age of a wall card: "A l'instant", "{n}min", "{n}h", "{n}j", then "3 mars". */
export function cardAge(value: unknown, now: Date = new Date()): string {
  const date = toDateOrNull(value);
  if (!date) return "A l'instant";
  const age = now.getTime() - date.getTime();
  if (age < MINUTE) return "A l'instant";
  if (age < HOUR) return `${Math.floor(age / MINUTE)}min`;
  if (age < DAY) return `${Math.floor(age / HOUR)}h`;
  if (age < 7 * DAY) return `${Math.floor(age / DAY)}j`;
  return SHORT_DAY.format(date).replace('.', '');
}

/** Age of a comment: hours keep counting past a day. */
export function commentAge(value: unknown, now: Date = new Date()): string {
  const date = toDateOrNull(value);
  if (!date) return "A l'instant";
  const age = now.getTime() - date.getTime();
  if (age < MINUTE) return "A l'instant";
  if (age < HOUR) return `${Math.floor(age / MINUTE)}min`;
  return `${Math.floor(age / HOUR)}h`;
}

export function dayKey(date: Date): string {
  return `${date.getFullYear()}-${date.getMonth() + 1}-${date.getDate()}`;
}

/** "Aujourd'hui", "Hier", else "Mardi 4 mars". */
export function dayLabel(date: Date, now: Date = new Date()): string {
  if (dayKey(date) === dayKey(now)) return "Aujourd'hui";
  const yesterday = new Date(now);
  yesterday.setDate(now.getDate() - 1);
  if (dayKey(date) === dayKey(yesterday)) return 'Hier';
  const text = LONG_DAY.format(date);
  return text.charAt(0).toUpperCase() + text.slice(1);
}

/**
 * Who reacted, for a chip's tooltip: the known names, then " et {k} autre(s)"
 * for the rest; "{n} personne(s)" when nobody is known.
 */
export function reactionTooltip(
  uids: readonly string[],
  count: number,
  names: Readonly<Record<string, string>>,
): string {
  const known = uids.map((uid) => names[uid]).filter((n): n is string => !!n);
  if (known.length === 0) return `${count} ${count > 1 ? 'personnes' : 'personne'}`;
  const rest = count - known.length;
  const tail = rest > 0 ? ` et ${rest} ${rest > 1 ? 'autres' : 'autre'}` : '';
  return known.join(', ') + tail;
}

/** Initials of a name: the first letter of each word, upper-cased, at most two. */
export function wallInitials(name: string | null | undefined): string {
  return (name ?? '')
    .split(' ')
    .filter(Boolean)
    .map((w) => w[0])
    .join('')
    .toUpperCase()
    .slice(0, 2);
}
