import { Monitor, X } from 'lucide-react';
import { useState } from 'react';

import { isDesktopHost } from '@/lib/host/bridge';
import { DOWNLOAD_PAGE_URL } from '@/lib/settings';
import { readStorage, writeStorage } from '@/lib/storage';

import { DESKTOP_BANNER_KEY, showsDesktopAppBanner } from './layout-rules';

/** Offers the desktop application to computer users of the web version. */
export function DesktopAppBanner() {
  const [visible, setVisible] = useState(() =>
    showsDesktopAppBanner(
      isDesktopHost(),
      navigator.userAgent,
      readStorage('local', DESKTOP_BANNER_KEY),
    ),
  );
  if (!visible) return null;

  const dismiss = () => {
    writeStorage('local', DESKTOP_BANNER_KEY, '1');
    setVisible(false);
  };

  return (
    <div className="flex items-center gap-3 border-b border-violet-200 bg-gradient-to-r from-violet-50 to-pink-50 px-6 py-2.5 text-sm dark:border-violet-500/20 dark:from-violet-500/10 dark:to-pink-500/10">
      <Monitor className="size-4 shrink-0 text-brand" />
      <p className="text-slate-700 dark:text-slate-200">
        Profitez d'une expérience plus fluide avec l'app Tessiv pour Mac et Windows.
      </p>
      <a
        href={DOWNLOAD_PAGE_URL}
        target="_blank"
        rel="noopener noreferrer"
        className="font-bold text-brand hover:underline dark:text-violet-300"
      >
        Télécharger l'app
      </a>
      <button
        type="button"
        onClick={dismiss}
        aria-label="Rester sur le web et ne plus afficher"
        title="Rester sur le web et ne plus afficher"
        className="ml-auto rounded-lg p-1 text-slate-500 transition hover:bg-white/70 hover:text-slate-900 dark:text-slate-400 dark:hover:bg-white/10 dark:hover:text-white"
      >
        <X className="size-4" />
      </button>
    </div>
  );
}
