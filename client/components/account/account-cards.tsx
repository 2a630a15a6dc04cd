import { AlertTriangle, LogOut, Moon, Sun } from 'lucide-react';
import { useState } from 'react';

import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import { Dialog } from '@/components/ui/dialog';
import { canConfirmDeletion, deleteMyAccount } from '@/lib/account/account';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useSignOutToLogin } from '@/lib/auth/use-sign-out-to-login';
import { type Theme, useTheme } from '@/lib/theme';

const CARD =
  'rounded-3xl border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised';

const THEMES: ReadonlyArray<{ theme: Theme; label: string; icon: typeof Sun }> = [
  { theme: 'dark', label: 'Sombre', icon: Moon },
  { theme: 'light', label: 'Clair', icon: Sun },
];

export function AppearanceCard() {
  const { theme, setTheme } = useTheme();
  return (
    <section className={CARD}>
      <h2 className="text-lg font-bold">Apparence</h2>
      <div className="mt-4 grid grid-cols-2 gap-3">
        {THEMES.map(({ theme: value, label, icon: Icon }) => (
          <button
            key={value}
            type="button"
            aria-pressed={theme === value}
            onClick={() => setTheme(value)}
            className={cn(
              'flex items-center justify-center gap-2 rounded-2xl border py-3 text-sm font-semibold transition',
              theme === value
                ? 'border-brand bg-brand/10 text-brand dark:text-violet-300'
                : 'border-slate-200 text-slate-600 hover:border-slate-300 dark:border-night-line dark:text-slate-300',
            )}
          >
            <Icon className="size-4" />
            {label}
          </button>
        ))}
      </div>
    </section>
  );
}

export function SignOutCard() {
  const leave = useSignOutToLogin();
  return (
    <section className={CARD}>
      <Button variant="secondary" className="w-full" onClick={() => void leave()}>
        <LogOut className="size-4" />
        Se deconnecter
      </Button>
    </section>
  );
}

export function DeletionCard() {
  const { user } = useRequiredAuth();
  const leave = useSignOutToLogin();
  const [open, setOpen] = useState(false);
  const [typed, setTyped] = useState('');
  const [deleting, setDeleting] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const start = () => {
    setTyped('');
    setError(null);
    setOpen(true);
  };
  const confirm = async () => {
    setDeleting(true);
    setError(null);
    try {
      await deleteMyAccount();
      await leave();
    } catch (e) {
      setError((e instanceof Error && e.message) || 'La suppression a échoué.');
      setDeleting(false);
    }
  };

  return (
    <section className={cn(CARD, 'border-red-200 dark:border-red-500/30')}>
      <h2 className="flex items-center gap-2 text-lg font-bold text-red-600 dark:text-red-400">
        <AlertTriangle className="size-5" />
        Zone de suppression
      </h2>
      <p className="mt-2 text-sm leading-relaxed text-slate-600 dark:text-slate-300">
        Supprimer ton compte est définitif. Tes données personnelles seront effacées (profil,
        wallet, notifications) et les historiques anonymisés (pronos, jeux, défis, mur).
      </p>
      <Button variant="danger" className="mt-4" onClick={start}>
        Supprimer mon compte
      </Button>

      <Dialog
        open={open}
        onOpenChange={(next) => !deleting && setOpen(next)}
        title="Supprimer définitivement mon compte"
      >
        <p className="text-sm leading-relaxed text-slate-600 dark:text-slate-300">
          Cette action est irréversible. Tu perdras immédiatement accès à Tessiv, ton wallet, tes
          inscriptions et tout historique personnel. Les références à ton profil (pronos, mur, etc.)
          seront anonymisées.
        </p>
        <label className="mt-5 block text-sm font-semibold">
          Pour confirmer, retape ton email{'\u00a0'}:
          <input
            type="email"
            value={typed}
            disabled={deleting}
            placeholder={user.email}
            onChange={(e) => setTyped(e.target.value)}
            className="mt-2 h-11 w-full rounded-xl border border-slate-200 bg-white px-3 text-sm font-normal outline-none focus:border-red-500 disabled:opacity-60 dark:border-night-line dark:bg-night"
          />
        </label>
        {error && (
          <p className="mt-3 text-sm font-semibold text-red-600 dark:text-red-400">{error}</p>
        )}
        <div className="mt-6 flex justify-end gap-3">
          <Button variant="secondary" disabled={deleting} onClick={() => setOpen(false)}>
            Annuler
          </Button>
          <Button
            variant="danger"
            disabled={deleting || !canConfirmDeletion(typed, user.email)}
            onClick={() => void confirm()}
          >
            {deleting ? 'Suppression en cours…' : 'Supprimer définitivement'}
          </Button>
        </div>
      </Dialog>
    </section>
  );
}
