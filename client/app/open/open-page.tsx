import { Download, Globe, Smartphone } from 'lucide-react';
import { type ReactNode, useEffect, useMemo, useState } from 'react';
import { Link, useSearchParams } from 'react-router';

import { Spinner } from '@/components/ui/spinner';
import { openPageLink } from '@/lib/desktop/deep-links';
import { openPagePlatform } from '@/lib/platform';
import { ANDROID_APK_URL, DOWNLOAD_PAGE_URL, IOS_BETA_URL } from '@/lib/settings';

export const APP_FALLBACK_DELAY_MS = 1500;

type Stage = 'deciding' | 'computer' | 'not-installed';

/** Entry page of links in mails and notifications: hands over to the installed app. */
export function OpenPage() {
  const [params] = useSearchParams();
  const platform = useMemo(() => openPagePlatform(navigator.userAgent), []);
  const link = openPageLink(params.get('path'), window.location.hostname);
  const [stage, setStage] = useState<Stage>(platform === 'computer' ? 'computer' : 'deciding');

  useEffect(() => {
    // A computer does not try the link itself; it offers the web or the download.
    if (platform === 'computer') return;
    window.location.href = link;
    const timer = setTimeout(() => setStage('not-installed'), APP_FALLBACK_DELAY_MS);
    return () => clearTimeout(timer);
  }, [platform, link]);

  return (
    <main className="flex min-h-screen items-center justify-center bg-gradient-to-b from-violet-50 to-white px-6 py-12 dark:from-[#1b1238] dark:to-night">
      <div className="w-full max-w-md animate-slide-up rounded-3xl border border-slate-200 bg-white p-10 text-center shadow-xl dark:border-night-line dark:bg-night-raised">
        <img
          src="/favicon.png"
          alt=""
          className="mx-auto size-14 rounded-2xl shadow-lg shadow-brand/30"
        />
        {stage === 'deciding' && (
          <div role="status" className="mt-6">
            <Spinner className="mx-auto size-7 text-brand" />
            <h1 className="mt-4 text-xl font-bold">Ouverture de Tessiv...</h1>
            <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">Redirection en cours.</p>
          </div>
        )}
        {stage === 'computer' && (
          <>
            <h1 className="mt-6 text-2xl font-extrabold tracking-tight">Ouvrir Tessiv</h1>
            <p className="mt-2 text-[15px] text-slate-500 dark:text-slate-400">
              Choisissez comment accéder à Tessiv sur votre ordinateur.
            </p>
            <div className="mt-8 flex flex-col gap-3">
              <Link to="/dashboard" className={PRIMARY}>
                <Globe className="size-4" />
                Continuer sur le web
              </Link>
              <a href={DOWNLOAD_PAGE_URL} className={SECONDARY}>
                <Download className="size-4" />
                Télécharger l'app desktop
              </a>
            </div>
          </>
        )}
        {stage === 'not-installed' && (
          <>
            <h1 className="mt-6 text-2xl font-extrabold tracking-tight">Tessiv</h1>
            <p className="mt-2 text-[15px] text-slate-600 dark:text-slate-300">
              L'app ne semble pas installée sur votre appareil.
            </p>
            <div className="mt-8 flex flex-col gap-3">
              <ExternalButton href={platform === 'ios' ? IOS_BETA_URL : ANDROID_APK_URL} primary>
                <Download className="size-4" />
                {platform === 'ios' ? 'Installer via TestFlight' : "Télécharger l'APK"}
              </ExternalButton>
              <ExternalButton href={link}>
                <Smartphone className="size-4" />
                Ouvrir l'app
              </ExternalButton>
            </div>
            <p className="mt-5 text-xs text-slate-500 dark:text-slate-400">
              Si l'app est déjà installée, cliquez sur «&nbsp;Ouvrir l'app&nbsp;».
            </p>
          </>
        )}
      </div>
    </main>
  );
}

function ExternalButton({
  href,
  primary,
  children,
}: {
  href: string;
  primary?: boolean;
  children: ReactNode;
}) {
  return (
    <a href={href} className={primary ? PRIMARY : SECONDARY}>
      {children}
    </a>
  );
}

const PRIMARY =
  'inline-flex h-12 items-center justify-center gap-2 rounded-xl bg-gradient-to-r from-brand to-accent px-5 text-[15px] font-semibold text-white shadow-lg shadow-brand/25 transition hover:brightness-110';
const SECONDARY =
  'inline-flex h-12 items-center justify-center gap-2 rounded-xl border border-slate-200 bg-white px-5 text-[15px] font-semibold text-slate-800 transition hover:bg-slate-50 dark:border-night-line dark:bg-night dark:text-slate-100 dark:hover:bg-white/5';
