import { Smartphone } from 'lucide-react';
import { type ReactNode, useMemo, useState } from 'react';
import { useLocation } from 'react-router';

import { isDesktopHost } from '@/lib/host/bridge';
import { gatePlatform, type GatePlatform } from '@/lib/platform';
import { ANDROID_APK_URL, IOS_BETA_URL } from '@/lib/settings';
import { readStorage, writeStorage } from '@/lib/storage';

export const SKIP_MOBILE_REDIRECT_KEY = 'tessiv.skipMobileRedirect';

// Pages phones and outside readers must reach: the hand-off page and shared reports.
const EXEMPT_PATHS = ['/open', '/report'];

function isExempt(pathname: string): boolean {
  const path = pathname.replace(/\/+$/, '') || '/';
  return EXEMPT_PATHS.includes(path);
}

/** On phones, replaces the client by a gate that points to the mobile app. */
export function MobileRedirect({ children }: { children: ReactNode }) {
  const { pathname } = useLocation();
  const [skipped, setSkipped] = useState(
    () => readStorage('session', SKIP_MOBILE_REDIRECT_KEY) === '1',
  );
  const platform: GatePlatform = useMemo(() => gatePlatform(navigator.userAgent), []);

  if (skipped || platform === 'computer' || isDesktopHost() || isExempt(pathname)) {
    return <>{children}</>;
  }

  const continueOnSite = () => {
    writeStorage('session', SKIP_MOBILE_REDIRECT_KEY, '1');
    setSkipped(true);
  };

  return (
    <main className="flex min-h-screen flex-col items-center justify-center bg-gradient-to-b from-[#1b1238] to-night px-6 py-12 text-center text-white">
      <img
        src="/favicon.png"
        alt=""
        className="size-16 rounded-2xl shadow-lg shadow-violet-500/40"
      />
      <h1 className="mt-6 text-3xl font-extrabold tracking-tight">Tessiv</h1>
      <p className="mt-2 flex items-center gap-2 text-base font-semibold text-violet-200">
        <Smartphone className="size-4" />
        Installez l'app Tessiv sur votre mobile
      </p>
      <p className="mt-4 max-w-sm text-sm leading-relaxed text-slate-300">
        Cet espace est optimisé pour ordinateur. Pour une expérience confortable sur téléphone,
        utilisez l'app mobile Tessiv.
      </p>
      <div className="mt-8 flex w-full max-w-xs flex-col gap-3">
        {platform === 'ios' && <StoreLink href={IOS_BETA_URL}>Installer via TestFlight</StoreLink>}
        {platform === 'android' && (
          <StoreLink href={ANDROID_APK_URL}>Télécharger l’APK Android</StoreLink>
        )}
        {platform === 'other-phone' && (
          <>
            <StoreLink href={IOS_BETA_URL}>iPhone — TestFlight</StoreLink>
            <StoreLink href={ANDROID_APK_URL}>Android — APK</StoreLink>
          </>
        )}
      </div>
      <button
        type="button"
        onClick={continueOnSite}
        className="mt-6 text-sm font-medium text-slate-400 underline-offset-4 hover:text-white hover:underline"
      >
        Continuer sur le site quand même
      </button>
    </main>
  );
}

function StoreLink({ href, children }: { href: string; children: ReactNode }) {
  return (
    <a
      href={href}
      className="inline-flex h-12 items-center justify-center rounded-xl bg-gradient-to-r from-brand to-accent px-5 text-[15px] font-bold text-white shadow-lg shadow-brand/30 transition hover:brightness-110"
    >
      {children}
    </a>
  );
}
