// The one place that knows how the desktop host exposes itself to the page.
// Everything else asks `hostBridge()` and treats null as "running in a browser".

/** Name of the entry point the host injects into every page it shows. */
export const BRIDGE_ENTRY_POINT = '__TESSIV_HOST__';

export type Unlisten = () => void;

export interface HostBridge {
  /** Runs a host command with JSON arguments; rejects with the host's error. */
  invoke: <T = unknown>(command: string, args?: Record<string, unknown>) => Promise<T>;
  /** Subscribes to a host event; resolves to the function that stops listening. */
  listen: <T = unknown>(event: string, handler: (payload: T) => void) => Promise<Unlisten>;
}

type WithBridge = Window & { [BRIDGE_ENTRY_POINT]?: HostBridge };

/** The host bridge, or null in an ordinary browser. */
export function hostBridge(win: Window = window): HostBridge | null {
  const candidate = (win as WithBridge)[BRIDGE_ENTRY_POINT];
  return candidate && typeof candidate.invoke === 'function' ? candidate : null;
}

export function isDesktopHost(win: Window = window): boolean {
  return hostBridge(win) !== null;
}

/** Host commands and events the client uses (docs/bridge.md; the host's access list allows each). */
export const HOST_COMMANDS = {
  setBadgeCount: 'set_badge_count',
  checkForUpdate: 'updater.check',
  downloadAndInstall: 'updater.download_and_install',
  appVersion: 'app.version',
  relaunch: 'process.relaunch',
  currentDeepLinks: 'deep_link.get_current',
  windowShow: 'window.show',
  windowUnminimize: 'window.unminimize',
  windowFocus: 'window.set_focus',
} as const;

export const HOST_EVENTS = {
  deepLinkOpened: 'deep-link://new-url',
} as const;
