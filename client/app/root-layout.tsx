import { Outlet } from 'react-router';

import { DesktopUpdateBanner } from '@/components/desktop/desktop-update-banner';
import { MobileRedirect } from '@/components/desktop/mobile-redirect';
import { OpenInDesktopAppBanner } from '@/components/desktop/open-in-desktop-app-banner';

import { Providers } from './providers';

/** The root composition every page sits in, outermost first. */
export function RootLayout() {
  return (
    <MobileRedirect>
      <Providers>
        <Outlet />
      </Providers>
      <DesktopUpdateBanner />
      <OpenInDesktopAppBanner />
    </MobileRedirect>
  );
}
