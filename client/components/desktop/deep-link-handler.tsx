import { useEffect, useRef } from 'react';
import { useNavigate } from 'react-router';

import { linkToRoute } from '@/lib/desktop/deep-links';
import { HOST_COMMANDS, HOST_EVENTS, hostBridge } from '@/lib/host/bridge';

/** Opens `tessiv://` links handed over by the desktop host: window forward, then the route. */
// The launch link is handled once per page load, even if the handler remounts.
let launchLinkRead = false;

/** Test hook: a new page load. */
export function resetLaunchLinkForTests(): void {
  launchLinkRead = false;
}

export function DeepLinkHandler() {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  useEffect(() => {
    navigateRef.current = navigate;
  }, [navigate]);

  useEffect(() => {
    const bridge = hostBridge();
    if (!bridge) return;
    let mounted = true;
    let stopListening: (() => void) | undefined;

    const open = async (link: string | undefined) => {
      const route = link ? linkToRoute(link) : null;
      if (!route) return;
      try {
        await bridge.invoke(HOST_COMMANDS.windowShow);
        await bridge.invoke(HOST_COMMANDS.windowUnminimize);
        await bridge.invoke(HOST_COMMANDS.windowFocus);
      } catch {
        // The page still opens even when the window cannot be brought forward.
      }
      if (mounted) navigateRef.current(route);
    };

    (async () => {
      try {
        if (!launchLinkRead) {
          const current = await bridge.invoke<string[] | null>(HOST_COMMANDS.currentDeepLinks);
          // Only a handler still on the page uses up the launch link.
          if (mounted && !launchLinkRead) {
            launchLinkRead = true;
            if (current && current.length > 0) void open(current[0]);
          }
        }
        const stop = await bridge.listen<string[]>(HOST_EVENTS.deepLinkOpened, (links) => {
          if (Array.isArray(links) && links.length > 0) void open(links[0]);
        });
        if (mounted) stopListening = stop;
        else stop();
      } catch {
        // Without the deep-link interface the page simply never receives links.
      }
    })();

    return () => {
      mounted = false;
      stopListening?.();
    };
  }, []);

  return null;
}
