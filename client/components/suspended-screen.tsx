import { Lock } from 'lucide-react';
import { useNavigate } from 'react-router';

import { SUPPORT_EMAIL } from '@/lib/settings';

import { Button } from './ui/button';

/** Replaces the whole client while the organisation is suspended. */
export function SuspendedScreen({ onSignOut }: { onSignOut: () => Promise<void> }) {
  const navigate = useNavigate();
  const signOut = async () => {
    await onSignOut().catch(() => undefined);
    navigate('/login', { replace: true });
  };
  return (
    <main className="flex min-h-screen items-center justify-center p-6">
      <div className="w-full max-w-md animate-slide-up rounded-3xl border border-slate-200 bg-white p-10 text-center shadow-xl dark:border-night-line dark:bg-night-raised">
        <div className="mx-auto flex size-16 items-center justify-center rounded-2xl bg-amber-100 text-amber-600 dark:bg-amber-500/15 dark:text-amber-400">
          <Lock className="size-8" />
        </div>
        <h1 className="mt-6 text-2xl font-extrabold tracking-tight">Organisation suspendue</h1>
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
      </div>
    </main>
  );
}
