import { Download, X } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';

import { HOST_COMMANDS, hostBridge } from '@/lib/host/bridge';
import { type BannerOffer, dismiss, findBannerOffer } from '@/lib/desktop/update-offer';
import { DESKTOP_PROMOTION_URL, DOWNLOAD_PAGE_URL } from '@/lib/settings';

import { Spinner } from '../ui/spinner';

type InstallState = 'idle' | 'downloading' | 'done' | 'error';

interface ProgressEvent {
  event: 'Started' | 'Progress' | 'Finished';
  data?: { contentLength?: number | null; chunkLength?: number };
}

/** Offers the newer desktop version inside the host, or the desktop app in a browser. */
export function DesktopUpdateBanner() {
  const [offer, setOffer] = useState<BannerOffer | null>(null);
  const [state, setState] = useState<InstallState>('idle');
  const [progress, setProgress] = useState<number | null>(null);
  const busy = useRef(false);

  useEffect(() => {
    let live = true;
    findBannerOffer(hostBridge(), DESKTOP_PROMOTION_URL).then((found) => live && setOffer(found));
    return () => {
      live = false;
    };
  }, []);

  if (!offer) return null;

  const close = () => {
    dismiss(offer.version);
    setOffer(null);
  };

  const install = async () => {
    const bridge = hostBridge();
    if (offer.kind !== 'update' || !bridge || busy.current) return;
    busy.current = true;
    setState('downloading');
    setProgress(null);
    const channel = `updater-progress-${offer.rid}`;
    let total = 0;
    let received = 0;
    let stopListening: (() => void) | undefined;
    try {
      stopListening = await bridge
        .listen<ProgressEvent>(channel, (p) => {
          if (p.event === 'Started') total = p.data?.contentLength ?? 0;
          if (p.event === 'Progress') received += p.data?.chunkLength ?? 0;
          if (total > 0) setProgress(Math.min(100, Math.round((received / total) * 100)));
        })
        .catch(() => undefined);
      await bridge.invoke(HOST_COMMANDS.downloadAndInstall, { rid: offer.rid, channel });
      setState('done');
      await bridge.invoke(HOST_COMMANDS.relaunch);
    } catch {
      setState('error');
    } finally {
      stopListening?.();
      busy.current = false;
    }
  };

  const discover = () => {
    if (offer.kind !== 'promotion') return;
    window.open(offer.downloadUrl || DOWNLOAD_PAGE_URL, '_blank', 'noopener');
    close();
  };

  const isUpdate = offer.kind === 'update';
  const title = isUpdate ? 'Nouvelle version disponible' : 'Application desktop disponible';
  const message = !isUpdate
    ? `Profite de Tessiv en plein écran sur Mac et Windows (v${offer.version}).`
    : state === 'downloading'
      ? 'Téléchargement en cours…'
      : state === 'error'
        ? 'Erreur de mise à jour. Réessaie ou télécharge manuellement.'
        : `Tu utilises v${offer.currentVersion}. Installer la mise à jour ?`;

  return (
    <div
      role="region"
      aria-label={title}
      className="fixed top-4 left-1/2 z-[100] w-[min(660px,calc(100vw-2rem))] -translate-x-1/2 animate-slide-up rounded-2xl bg-gradient-to-r from-pink-500 to-indigo-500 p-px shadow-2xl shadow-indigo-500/30"
    >
      <div className="flex items-center gap-4 rounded-[15px] bg-white/95 px-4 py-3 dark:bg-night/95">
        <div className="flex size-10 shrink-0 items-center justify-center rounded-xl bg-gradient-to-br from-pink-500 to-indigo-500 text-white">
          <Download className="size-5" />
        </div>
        <div className="min-w-0 flex-1">
          <div className="flex items-center gap-2">
            <p className="text-sm font-bold text-slate-900 dark:text-white">{title}</p>
            <span className="rounded-full bg-indigo-100 px-2 py-0.5 text-[11px] font-bold text-indigo-700 dark:bg-indigo-500/20 dark:text-indigo-200">
              v{offer.version}
            </span>
          </div>
          <p
            className={
              state === 'error'
                ? 'mt-0.5 text-xs text-red-600 dark:text-red-400'
                : 'mt-0.5 text-xs text-slate-600 dark:text-slate-300'
            }
          >
            {message}
          </p>
          {state === 'downloading' && progress !== null && (
            <div
              role="progressbar"
              aria-valuenow={progress}
              aria-valuemin={0}
              aria-valuemax={100}
              className="mt-2 h-1.5 overflow-hidden rounded-full bg-slate-200 dark:bg-white/10"
            >
              <div
                className="h-full rounded-full bg-gradient-to-r from-pink-500 to-indigo-500 transition-[width]"
                style={{ width: `${progress}%` }}
              />
            </div>
          )}
        </div>
        <button
          type="button"
          onClick={isUpdate ? install : discover}
          disabled={state === 'downloading'}
          className="inline-flex h-9 shrink-0 items-center gap-2 rounded-xl bg-gradient-to-r from-pink-500 to-indigo-500 px-4 text-xs font-bold text-white shadow-md transition hover:brightness-110 disabled:opacity-70"
        >
          {state === 'downloading' && <Spinner className="size-3.5" />}
          {!isUpdate ? 'Découvrir' : state === 'downloading' ? 'Installation…' : 'Installer'}
        </button>
        <button
          type="button"
          onClick={close}
          className="shrink-0 rounded-lg px-2 py-1.5 text-xs font-semibold text-slate-500 transition hover:bg-slate-100 hover:text-slate-800 dark:text-slate-400 dark:hover:bg-white/10 dark:hover:text-white"
        >
          Plus tard
        </button>
        <button
          type="button"
          aria-label="Fermer"
          onClick={close}
          className="shrink-0 rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-slate-700 dark:hover:bg-white/10 dark:hover:text-white"
        >
          <X className="size-4" />
        </button>
      </div>
    </div>
  );
}
