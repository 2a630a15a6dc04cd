import { LogOut, Moon, Sun } from 'lucide-react';
import { Link, Outlet } from 'react-router';

import { Avatar } from '@/components/ui/avatar';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useSignOutToLogin } from '@/lib/auth/use-sign-out-to-login';
import { useOrg } from '@/lib/org/org-provider';
import { useViewMode } from '@/lib/org/view-mode';
import { useTheme } from '@/lib/theme';

import { SignedInGate } from './gate';

/** Frame of the signed-in pages until the full application shell takes over. */
export function SignedInArea() {
  return (
    <SignedInGate>
      <MinimalLayout />
    </SignedInGate>
  );
}

function MinimalLayout() {
  const { user } = useRequiredAuth();
  const leave = useSignOutToLogin();
  const { org } = useOrg();
  const { viewMode, canAccessManagerMode, toggleViewMode } = useViewMode();
  const { theme, setTheme } = useTheme();
  const name = user.pseudo || user.displayName;

  return (
    <div className="min-h-screen min-w-[1000px]">
      <header className="sticky top-0 z-30 border-b border-slate-200 bg-white/80 backdrop-blur dark:border-night-line dark:bg-night/80">
        <div className="mx-auto flex h-16 max-w-[1200px] items-center gap-4 px-6">
          <Link
            to={viewMode === 'manager' ? '/manager/live' : '/dashboard'}
            className="flex items-center gap-3"
          >
            {org?.logoUrl ? (
              <img src={org.logoUrl} alt="" className="size-9 rounded-xl object-cover" />
            ) : (
              <img src="/favicon.svg" alt="" className="size-9" />
            )}
            <span className="text-base font-bold">{org?.name ?? 'Tessiv'}</span>
          </Link>
          <div className="ml-auto flex items-center gap-2">
            {canAccessManagerMode && (
              <button type="button" onClick={toggleViewMode} className={HEADER_BUTTON}>
                {viewMode === 'manager' ? 'Collab' : 'Manager'}
              </button>
            )}
            <button
              type="button"
              aria-label={theme === 'dark' ? 'Thème clair' : 'Thème sombre'}
              onClick={() => setTheme(theme === 'dark' ? 'light' : 'dark')}
              className={HEADER_BUTTON}
            >
              {theme === 'dark' ? <Sun className="size-4" /> : <Moon className="size-4" />}
            </button>
            <div className="ml-2 flex items-center gap-2.5">
              <Avatar name={name} photoURL={user.photoURL} className="size-9 text-xs" />
              <span className="text-sm font-semibold">{name}</span>
            </div>
            <button
              type="button"
              onClick={leave}
              aria-label="Se déconnecter"
              className={HEADER_BUTTON}
            >
              <LogOut className="size-4" />
            </button>
          </div>
        </div>
      </header>
      <main className="mx-auto max-w-[1200px] px-6 py-10">
        <Outlet />
      </main>
    </div>
  );
}

const HEADER_BUTTON =
  'inline-flex h-9 items-center justify-center rounded-xl px-3 text-sm font-semibold text-slate-600 transition hover:bg-slate-100 hover:text-slate-900 dark:text-slate-300 dark:hover:bg-white/10 dark:hover:text-white';
