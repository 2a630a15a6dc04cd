import { Lock } from 'lucide-react';

import { useSignOutToLogin } from '@/lib/auth/use-sign-out-to-login';
import { SUPPORT_EMAIL } from '@/lib/settings';

import { Button } from './ui/button';
import { StatusScreen } from './ui/status-screen';

/** Replaces the whole client while the organisation is suspended. */
export function SuspendedScreen() {
  const signOut = useSignOutToLogin();
  return (
    <StatusScreen icon={Lock} tone="amber" title="Organisation suspendue">
      <p className="mt-3 text-[15px] leading-relaxed text-slate-600 dark:text-slate-300">
        Ton organisation Tessiv est actuellement suspendue. L'accès à l'app est désactivé en
        attendant qu'elle soit réactivée par l'équipe Tessiv.
      </p>
      <p className="mt-4 text-sm text-slate-500 dark:text-slate-400">
        Pour toute question, contacte ton administrateur ou{' '}
        <a className="font-semibold text-brand hover:underline" href={`mailto:${SUPPORT_EMAIL}`}>
          {SUPPORT_EMAIL}
        </a>
        .
      </p>
      <Button variant="secondary" className="mt-8 w-full" onClick={signOut}>
        Se déconnecter
      </Button>
    </StatusScreen>
  );
}
