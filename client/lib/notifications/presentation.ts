// How each kind of notification looks and where a click leads.
import type { AppNotification } from './notifications';

export type NotificationSymbol =
  | 'gift'
  | 'award'
  | 'bell'
  | 'calendar'
  | 'lightning'
  | 'heart'
  | 'swords'
  | 'trophy'
  | 'music'
  | 'speech';

type Target = 'checkin' | 'event' | 'game' | 'duels';

interface Style {
  symbol: NotificationSymbol;
  color: string;
  target?: Target;
}

const KNOWN: Record<string, Style> = {
  gift_received: { symbol: 'gift', color: '#10B981' },
  gift_thanked: { symbol: 'gift', color: '#10B981' },
  weekly_reward: { symbol: 'award', color: '#F59E0B' },
  checkin_reminder: { symbol: 'bell', color: '#6366F1', target: 'checkin' },
  event_created: { symbol: 'calendar', color: '#6366F1', target: 'event' },
  event_reminder: { symbol: 'calendar', color: '#F59E0B', target: 'event' },
  event_confirmed: { symbol: 'calendar', color: '#22C55E', target: 'event' },
  event_cancelled: { symbol: 'calendar', color: '#EF4444', target: 'event' },
  flashmood_created: { symbol: 'lightning', color: '#6366F1' },
  flashmood_reminder: { symbol: 'lightning', color: '#F59E0B' },
  teamgift_created: { symbol: 'heart', color: '#EC4899' },
  teamgift_sent: { symbol: 'heart', color: '#22C55E' },
  challenge_invitation: { symbol: 'swords', color: '#F97316', target: 'duels' },
  challenge_result: { symbol: 'trophy', color: '#F59E0B', target: 'duels' },
  blindtest_scheduled: { symbol: 'music', color: '#6366F1', target: 'game' },
  blindtest_lobby_open: { symbol: 'music', color: '#10B981', target: 'game' },
  blindtest_game_won: { symbol: 'award', color: '#F59E0B', target: 'game' },
  mention_wall: { symbol: 'speech', color: '#6366F1' },
  mention_comment: { symbol: 'speech', color: '#6366F1' },
};

// Types outside the table: the first matching prefix decides ("teamgift" before "gift" does not
// matter, as neither is a prefix of the other). Prefix families keep the target of their family.
const PREFIXES: ReadonlyArray<[string, Style]> = [
  ['gift', { symbol: 'gift', color: '#10B981' }],
  ['event', { symbol: 'calendar', color: '#6366F1', target: 'event' }],
  ['blindtest', { symbol: 'music', color: '#A78BFA', target: 'game' }],
  ['challenge', { symbol: 'swords', color: '#F97316', target: 'duels' }],
  ['teamgift', { symbol: 'heart', color: '#EC4899' }],
  ['flashmood', { symbol: 'lightning', color: '#6366F1' }],
];

export function notificationStyle(type: string): Style {
  if (KNOWN[type]) return KNOWN[type];
  for (const [prefix, style] of PREFIXES) if (type.startsWith(prefix)) return style;
  return { symbol: 'bell', color: '#6366F1' };
}

/** Where a click leads, or null when the type has no target or its id is missing. */
export function notificationTarget(n: Pick<AppNotification, 'type' | 'data'>): string | null {
  const data = n.data ?? {};
  switch (notificationStyle(n.type).target) {
    case 'checkin':
      return '/checkin';
    case 'event':
      return data.eventId ? `/event?id=${encodeURIComponent(data.eventId)}` : null;
    case 'game':
      return data.gameId ? `/game?id=${encodeURIComponent(data.gameId)}` : null;
    case 'duels':
      return data.challengeId
        ? `/dashboard?tab=challenges&challengeId=${encodeURIComponent(data.challengeId)}`
        : '/dashboard?tab=challenges';
    default:
      return null;
  }
}

const EMOJI_RULES: ReadonlyArray<[string, string]> = [
  ['checkin', '📝'],
  ['teamgift', '🎉'],
  ['gift', '🎁'],
  ['event', '📅'],
  ['flashmood', '⚡'],
  ['blindtest', '🎵'],
  ['challenge', '🏆'],
];

/** The notifications page's emoji: the first rule whose word the type contains. */
export function notificationEmoji(type: string): string {
  return EMOJI_RULES.find(([word]) => type.includes(word))?.[1] ?? '🔔';
}

const MINUTE = 60_000;
const HOUR = 60 * MINUTE;
const DAY = 24 * HOUR;

/** The bell panel's age: "A l'instant", "12min", "3h", "4j". */
export function shortAge(date: Date, now: Date = new Date()): string {
  const elapsed = Math.max(0, now.getTime() - date.getTime());
  if (elapsed < MINUTE) return "A l'instant";
  if (elapsed < HOUR) return `${Math.floor(elapsed / MINUTE)}min`;
  if (elapsed < DAY) return `${Math.floor(elapsed / HOUR)}h`;
  return `${Math.floor(elapsed / DAY)}j`;
}

/** The notifications page's date: "Aujourd'hui", "Hier", "Il y a 3 jours", else "4 mars". */
export function pageDate(date: Date, now: Date = new Date()): string {
  const elapsed = Math.max(0, now.getTime() - date.getTime());
  if (elapsed < DAY) return "Aujourd'hui";
  if (elapsed < 2 * DAY) return 'Hier';
  if (elapsed < 7 * DAY) return `Il y a ${Math.floor(elapsed / DAY)} jours`;
  return date.toLocaleDateString('fr-FR', { day: 'numeric', month: 'long' });
}
