// How the wall panel's chat view moves: kept apart from the component so that each
// decision can be checked without a browser laying out the feed.
import { dayKey, dayLabel } from './wall-format';

/** Within this distance of the bottom the view follows new items. */
export const STICK_PX = 80;
/** Above this distance from the bottom, scrolling shows the floating day label. */
export const LABEL_AFTER_PX = 100;
/** The floating label names the day of the last separator above this line of the view. */
export const LABEL_LINE_PX = 60;
export const LABEL_HIDE_MS = 2000;

/** The newest item the view has shown. */
export interface Newest {
  id: string;
  time: number;
}

export interface Arrival {
  /** Jump to the bottom. */
  jump: boolean;
  /** New items to add to the "nouveaux messages" counter instead. */
  unseen: number;
}

/**
 * What a delivery of the feed (oldest first) does to the view, given the newest item
 * shown before it: the first delivery and the user's own post jump to the bottom, as
 * does anything new while the view is near the bottom; otherwise the new items are
 * counted. Changes that bring nothing newer (a reaction, an older page) do nothing.
 */
export function arrivalOf(
  previous: Newest | null,
  chat: readonly Newest[],
  view: { justPosted: boolean; nearBottom: boolean },
): Arrival {
  const last = chat[chat.length - 1];
  if (!last) return { jump: false, unseen: 0 };
  if (!previous) return { jump: true, unseen: 0 };
  if (previous.id === last.id) return { jump: false, unseen: 0 };
  const arrived = chat.filter((i) => i.time > previous.time).length;
  if (arrived === 0) return { jump: false, unseen: 0 };
  if (view.justPosted || view.nearBottom) return { jump: true, unseen: 0 };
  return { jump: false, unseen: arrived };
}

/** What a scroll position, as its distance from the bottom, means for the view. */
export function scrollStateOf(distance: number) {
  return {
    nearBottom: distance <= STICK_PX,
    // The bottom reached by hand clears the counter; a pixel is left for rounding.
    atBottom: distance <= 1,
    showsDay: distance > LABEL_AFTER_PX,
  };
}

/** The day of the last separator at or above the label line, given their tops in the view. */
export function floatingDayOf(separators: readonly { top: number; label: string }[]) {
  let label: string | null = null;
  for (const sep of separators) if (sep.top <= LABEL_LINE_PX) label = sep.label;
  return label;
}

export function newMessagesText(count: number): string {
  return `${count} ${count > 1 ? 'nouveaux messages' : 'nouveau message'}`;
}

export interface DayBreak {
  /** The item the separator precedes. */
  index: number;
  key: string;
  label: string;
}

/** A separator before the first item and before each item whose day differs from the one above. */
export function dayBreaks(dates: readonly Date[], now: Date = new Date()): DayBreak[] {
  const breaks: DayBreak[] = [];
  dates.forEach((date, index) => {
    const key = dayKey(date);
    if (index === 0 || dayKey(dates[index - 1]) !== key)
      breaks.push({ index, key, label: dayLabel(date, now) });
  });
  return breaks;
}

/** The jump-to-date menu: each day once, at its first separator, oldest first. */
export function dayMenu(breaks: readonly DayBreak[]): DayBreak[] {
  const seen = new Set<string>();
  return breaks.filter((b) => !seen.has(b.key) && seen.add(b.key));
}
