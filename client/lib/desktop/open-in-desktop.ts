import { readStorage, removeStorage, writeStorage } from '../storage';

export const OPEN_DESKTOP_KEYS = {
  dismissed: 'open-desktop-banner-dismissed',
  always: 'open-desktop-banner-always',
  skipOnce: 'open-desktop-banner-skip-once',
} as const;

export type OpenInDesktopMode = 'hidden' | 'offer' | 'redirect';

/** What the banner does on this page load, from the user's stored choices. */
export function openInDesktopMode(): OpenInDesktopMode {
  if (readStorage('local', OPEN_DESKTOP_KEYS.dismissed) !== null) return 'hidden';
  const always = readStorage('local', OPEN_DESKTOP_KEYS.always) === '1';
  const skipped = readStorage('session', OPEN_DESKTOP_KEYS.skipOnce) === '1';
  return always && !skipped ? 'redirect' : 'offer';
}

/** "Continuer ici": stay in the browser for the rest of this tab. */
export function continueHere(): void {
  writeStorage('session', OPEN_DESKTOP_KEYS.skipOnce, '1');
}

/** "Désactiver l'auto-ouverture". */
export function disableAutoOpen(): void {
  removeStorage('local', OPEN_DESKTOP_KEYS.always);
  writeStorage('session', OPEN_DESKTOP_KEYS.skipOnce, '1');
}

export function rememberAlwaysOpen(): void {
  writeStorage('local', OPEN_DESKTOP_KEYS.always, '1');
}

export function neverOffer(): void {
  writeStorage('local', OPEN_DESKTOP_KEYS.dismissed, '1');
}
