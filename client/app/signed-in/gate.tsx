import { ShieldAlert } from 'lucide-react';
import { type ReactNode, useEffect } from 'react';
import { useNavigate } from 'react-router';

import { Button } from '@/components/ui/button';
import { FullScreenSpinner } from '@/components/ui/spinner';
import { useAuth } from '@/lib/auth/auth-provider';
import { ViewModeProvider } from '@/lib/org/view-mode';

/**
 * The signed-in area's door: waits for the session and the user record, sends
 * visitors to the sign-in page, and explains a session that cannot be used.
 */
export function SignedInGate({ children }: { children: ReactNode }) {
  const { isLoading, isAuthenticated, user, error, signOut } = useAuth();
  const navigate = useNavigate();
  const signedOut = !isLoading && !isAuthenticated;

  useEffect(() => {
    if (signedOut) navigate('/login', { replace: true });
  }, [signedOut, navigate]);

  if (isLoading) return <FullScreenSpinner label="Chargement..." />;
  if (signedOut) return null;
  if (!user && !error) return <FullScreenSpinner label="Chargement du profil..." />;
  if (!user) {
    const backToLogin = async () => {
      await signOut().catch(() => undefined);
      navigate('/login', { replace: true });
    };
    return (
      <main className="flex min-h-screen items-center justify-center p-6">
        <div className="w-full max-w-md animate-slide-up rounded-3xl border border-slate-200 bg-white p-10 text-center shadow-xl dark:border-night-line dark:bg-night-raised">
          <div className="mx-auto flex size-16 items-center justify-center rounded-2xl bg-red-100 text-red-600 dark:bg-red-500/15 dark:text-red-400">
            <ShieldAlert className="size-8" />
          </div>
          <h1 className="mt-6 text-2xl font-extrabold tracking-tight">Accès impossible</h1>
          <p className="mt-3 text-[15px] leading-relaxed text-slate-600 dark:text-slate-300">
            {error?.message}
          </p>
          <Button className="mt-8 w-full" onClick={backToLogin}>
            Retour à la connexion
          </Button>
        </div>
      </main>
    );
  }
  return <ViewModeProvider>{children}</ViewModeProvider>;
}
