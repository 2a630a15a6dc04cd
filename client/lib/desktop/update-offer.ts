import { readStorage, writeStorage } from '../storage';
import { HOST_COMMANDS, type HostBridge } from '../host/bridge';

/** What the update banner offers: a host update, or (in a browser) the desktop app. */
export type BannerOffer =
  | { kind: 'update'; rid: number; version: string; currentVersion: string }
  | { kind: 'promotion'; version: string; downloadUrl?: string };

export const dismissalKey = (version: string) => `desktop-banner-dismissed:${version}`;

export function isDismissed(version: string): boolean {
  return readStorage('local', dismissalKey(version)) !== null;
}

export function dismiss(version: string): void {
  writeStorage('local', dismissalKey(version), version);
}

interface HostOffer {
  rid: number;
  version: string;
  currentVersion?: string;
}

/**
 * The offer to show once per page load, or null. Every failure (no network,
 * no update, a bad promotion file) is silent: the banner simply stays away.
 */
export async function findBannerOffer(
  bridge: HostBridge | null,
  promotionUrl: string,
  fetchImpl: typeof fetch = fetch,
): Promise<BannerOffer | null> {
  try {
    if (bridge) {
      const offer = await bridge.invoke<HostOffer | null>(HOST_COMMANDS.checkForUpdate);
      if (!offer || typeof offer.version !== 'string') return null;
      const running = await bridge.invoke<string>(HOST_COMMANDS.appVersion);
      if (isDismissed(offer.version)) return null;
      return { kind: 'update', rid: offer.rid, version: offer.version, currentVersion: running };
    }
    const response = await fetchImpl(promotionUrl, { cache: 'no-store' });
    if (!response.ok) return null;
    const body = (await response.json()) as { version?: unknown; downloadUrl?: unknown };
    if (typeof body.version !== 'string' || body.version === '') return null;
    if (isDismissed(body.version)) return null;
    return {
      kind: 'promotion',
      version: body.version,
      downloadUrl: typeof body.downloadUrl === 'string' ? body.downloadUrl : undefined,
    };
  } catch {
    return null;
  }
}
