// How a wall text is read: links, the one media preview under it, game links,
// service and person mentions, and emoji drawn larger. Pure functions, so the
// renderer stays a thin layer over them.

export type TextPiece = { kind: 'text'; text: string } | { kind: 'url'; url: string };

const URL_PATTERN = /https?:\/\/[^\s<]+/g;

/** The text cut into links and the plain text between them, in order. */
export function splitUrls(text: string): TextPiece[] {
  const pieces: TextPiece[] = [];
  let last = 0;
  for (const match of text.matchAll(URL_PATTERN)) {
    const at = match.index ?? 0;
    if (at > last) pieces.push({ kind: 'text', text: text.slice(last, at) });
    pieces.push({ kind: 'url', url: match[0] });
    last = at + match[0].length;
  }
  if (last < text.length) pieces.push({ kind: 'text', text: text.slice(last) });
  return pieces;
}

const IMAGE_URL = /\.(gif|png|jpe?g|webp)(\?.*)?$/i;
const YOUTUBE_ID = '([A-Za-z0-9_-]{11})';
const YOUTUBE_FORMS = [
  new RegExp(`^https?://(?:www\\.|m\\.)?youtube\\.com/watch\\?(?:.*&)?v=${YOUTUBE_ID}`),
  new RegExp(`^https?://youtu\\.be/${YOUTUBE_ID}`),
  new RegExp(`^https?://(?:www\\.)?youtube(?:-nocookie)?\\.com/embed/${YOUTUBE_ID}`),
  new RegExp(`^https?://(?:www\\.|m\\.)?youtube\\.com/shorts/${YOUTUBE_ID}`),
];

/** The video id of a YouTube video link in one of its four forms, or null. */
export function youtubeId(url: string): string | null {
  for (const form of YOUTUBE_FORMS) {
    const match = form.exec(url);
    if (match) return match[1];
  }
  return null;
}

export interface MediaPreview {
  image: string | null;
  youtube: string | null; // a video id
  linkCard: { url: string; host: string } | null;
}

function hostOf(url: string): string {
  try {
    return new URL(url).hostname.replace(/^www\./, '');
  } catch {
    return url;
  }
}

/**
 * What goes under the text: the first image, else the first YouTube video;
 * and, when no player shows, a card for the first link that is not YouTube's.
 */
export function mediaPreview(text: string): MediaPreview {
  const urls = splitUrls(text).flatMap((p) => (p.kind === 'url' ? [p.url] : []));
  const image = urls.find((u) => IMAGE_URL.test(u)) ?? null;
  const video = image ? null : (urls.map(youtubeId).find((id) => id !== null) ?? null);
  const plain = video ? undefined : urls.find((u) => youtubeId(u) === null);
  return {
    image,
    youtube: video,
    linkCard: plain ? { url: plain, host: hostOf(plain) } : null,
  };
}

export type Token =
  | { kind: 'text'; text: string }
  | { kind: 'game'; id: string; label: string }
  | { kind: 'service'; name: string }
  | { kind: 'person'; handle: string; name: string };

const TOKEN_PATTERN = /#game_([A-Za-z0-9]+)_(\S+)|@service_(\S+)|@(\S+)/g;
const spaced = (handle: string) => handle.replace(/_/g, ' ');

/** Game links and mentions of one plain-text piece, left to right, first pattern first. */
export function tokenize(text: string): Token[] {
  const tokens: Token[] = [];
  let last = 0;
  for (const m of text.matchAll(TOKEN_PATTERN)) {
    const at = m.index ?? 0;
    if (at > last) tokens.push({ kind: 'text', text: text.slice(last, at) });
    if (m[1] !== undefined) tokens.push({ kind: 'game', id: m[1], label: spaced(m[2]) });
    else if (m[3] !== undefined) tokens.push({ kind: 'service', name: spaced(m[3]) });
    else tokens.push({ kind: 'person', handle: m[4], name: spaced(m[4]) });
    last = at + m[0].length;
  }
  if (last < text.length) tokens.push({ kind: 'text', text: text.slice(last) });
  return tokens;
}

// An emoji presentation character, or any emoji made one by U+FE0F, then its
// joined parts, variation selectors, skin tones, keycaps, tags and flag halves.
const EMOJI_SEQUENCE =
  /(?:\p{Emoji_Presentation}|\p{Emoji}\uFE0F)(?:\uFE0F|\u20E3|\p{Emoji_Modifier}|\p{Regional_Indicator}|[\u{E0020}-\u{E007F}]|\u200D(?:\p{Emoji_Presentation}|\p{Extended_Pictographic})\uFE0F?)*/gu;

export type EmojiPiece = { kind: 'text' | 'emoji'; text: string };

/** Plain text cut into emoji sequences and the text between them. */
export function splitEmoji(text: string): EmojiPiece[] {
  const pieces: EmojiPiece[] = [];
  let last = 0;
  for (const m of text.matchAll(EMOJI_SEQUENCE)) {
    const at = m.index ?? 0;
    if (at > last) pieces.push({ kind: 'text', text: text.slice(last, at) });
    pieces.push({ kind: 'emoji', text: m[0] });
    last = at + m[0].length;
  }
  if (last < text.length) pieces.push({ kind: 'text', text: text.slice(last) });
  return pieces;
}

/** True when the trimmed text holds at least one emoji and nothing else but spaces. */
export function isEmojiOnly(text: string): boolean {
  const pieces = splitEmoji(text.trim());
  return (
    pieces.some((p) => p.kind === 'emoji') &&
    pieces.every((p) => p.kind === 'emoji' || p.text.trim() === '')
  );
}
