import { Monitor, X } from 'lucide-react';
import { useEffect, useState } from 'react';

import { desktopLinkFor } from '@/lib/desktop/deep-links';
import {
  continueHere,
  disableAutoOpen,
  neverOffer,
  type OpenInDesktopMode,
  openInDesktopMode,
  rememberAlwaysOpen,
} from '@/lib/desktop/open-in-desktop';
import { isDesktopHost } from '@/lib/host/bridge';
import { offersDesktopApp } from '@/lib/platform';

/** In a computer's browser, offers to continue the current page in the desktop app. */
export function OpenInDesktopAppBanner() {
  const [mode, setMode] = useState<OpenInDesktopMode>(() =>
    isDesktopHost() || !offersDesktopApp(navigator.userAgent) ? 'hidden' : openInDesktopMode(),
  );
  const [always, setAlways] = useState(false);
  const redirecting = mode === 'redirect';

  useEffect(() => {
    if (redirecting) window.location.href = desktopLinkFor(window.location);
  }, [redirecting]);

  if (mode === 'hidden') return null;
  const hide = () => setMode('hidden');

  const open = () => {
    if (always) rememberAlwaysOpen();
    window.location.href = desktopLinkFor(window.location);
    hide();
  };

  return (
    <div
      role="region"
      aria-label="Application desktop"
      className="fixed bottom-5 left-1/2 z-[90] w-[min(620px,calc(100vw-2rem))] -translate-x-1/2 animate-slide-up rounded-2xl bg-gradient-to-r from-violet-500 to-pink-500 p-px shadow-2xl shadow-violet-500/30"
    >
      <div className="flex items-center gap-4 rounded-[15px] bg-white/95 px-4 py-3 dark:bg-night/95">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-gradient-to-br from-violet-500 to-pink-500 text-white">
          <Monitor className="size-5" />
        </div>
        {mode === 'redirect' ? (
          <>
            <div className="min-w-0 flex-1">
              <p className="text-sm font-bold text-slate-900 dark:text-white">
                Redirection vers l'app desktop…
              </p>
              <p className="mt-0.5 text-xs text-slate-600 dark:text-slate-300">
                Tu as choisi de toujours ouvrir Tessiv dans l'app.
              </p>
            </div>
            <button
              type="button"
              className={SECONDARY}
              onClick={() => {
                continueHere();
                hide();
              }}
            >
              Continuer ici
            </button>
            <button
              type="button"
              className={SECONDARY}
              onClick={() => {
                disableAutoOpen();
                hide();
              }}
            >
              Désactiver l'auto-ouverture
            </button>
          </>
        ) : (
          <>
            <div className="min-w-0 flex-1">
              <p className="text-sm font-bold text-slate-900 dark:text-white">
                Ouvrir dans l'app desktop ?
              </p>
              <p className="mt-0.5 text-xs text-slate-600 dark:text-slate-300">
                Si tu as installé Tessiv sur ton Mac ou PC, l'app va s'ouvrir directement.
              </p>
              <label className="mt-1.5 inline-flex cursor-pointer items-center gap-2 text-xs font-medium text-slate-700 dark:text-slate-200">
                <input
                  type="checkbox"
                  checked={always}
                  onChange={(e) => setAlways(e.target.checked)}
                  className="size-3.5 accent-violet-500"
                />
                Toujours ouvrir dans l'app
              </label>
            </div>
            <button type="button" className={PRIMARY} onClick={open}>
              Ouvrir
            </button>
            <button
              type="button"
              className={SECONDARY}
              onClick={() => {
                neverOffer();
                hide();
              }}
            >
              Non merci
            </button>
            <button
              type="button"
              aria-label="Fermer"
              className="shrink-0 rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-white/10 dark:hover:text-white"
              onClick={() => {
                neverOffer();
                hide();
              }}
            >
              <X className="size-4" />
            </button>
          </>
        )}
      </div>
    </div>
  );
}

const PRIMARY =
  'h-9 shrink-0 rounded-xl bg-gradient-to-r from-violet-500 to-pink-500 px-4 text-xs font-bold text-white shadow-md transition hover:brightness-110';
const SECONDARY =
  'h-9 shrink-0 rounded-xl px-3 text-xs font-semibold text-slate-600 transition hover:bg-slate-100 hover:text-slate-900 dark:text-slate-300 dark:hover:bg-white/10 dark:hover:text-white';
