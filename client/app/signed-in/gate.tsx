import { ShieldAlert } from 'lucide-react';
import { type ReactNode, useEffect } from 'react';
import { useNavigate } from 'react-router';

import { Button } from '@/components/ui/button';
import { FullScreenSpinner } from '@/components/ui/spinner';
import { StatusScreen } from '@/components/ui/status-screen';
import { useAuth } from '@/lib/auth/auth-provider';
import { useSignOutToLogin } from '@/lib/auth/use-sign-out-to-login';
import { ViewModeProvider } from '@/lib/org/view-mode';

/**
 * The signed-in area's door: waits for the session and the user record, sends
 * visitors to the sign-in page, and explains a session that cannot be used.
 */
export function SignedInGate({ children }: { children: ReactNode }) {
  const { isLoading, isAuthenticated, user, error } = useAuth();
  const navigate = useNavigate();
  const backToLogin = useSignOutToLogin();
  const signedOut = !isLoading && !isAuthenticated;

  useEffect(() => {
    if (signedOut) navigate('/login', { replace: true });
  }, [signedOut, navigate]);

  if (isLoading) return <FullScreenSpinner label="Chargement..." />;
  if (signedOut) return null;
  if (!user && !error) return <FullScreenSpinner label="Chargement du profil..." />;
  if (!user) {
    return (
      <StatusScreen icon={ShieldAlert} tone="red" title="Accès impossible">
        <p className="mt-3 text-[15px] leading-relaxed text-slate-600 dark:text-slate-300">
          {error?.message}
        </p>
        <Button className="mt-8 w-full" onClick={backToLogin}>
          Retour à la connexion
        </Button>
      </StatusScreen>
    );
  }
  return <ViewModeProvider>{children}</ViewModeProvider>;
}
