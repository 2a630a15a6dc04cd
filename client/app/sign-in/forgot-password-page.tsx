import { ArrowLeft, MailCheck } from 'lucide-react';
import { type FormEvent, useState } from 'react';
import { Link } from 'react-router';

import { sendPasswordReset } from '@/lib/auth/auth-service';
import { isUnknownAccount } from '@/lib/auth/sign-in-errors';

import { EmailField, FormError, FormHeading, SubmitButton } from './fields';

export function ForgotPasswordPage() {
  const [email, setEmail] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [sentTo, setSentTo] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      await sendPasswordReset(email);
      setSentTo(email);
    } catch (e) {
      if (isUnknownAccount(e)) {
        setSentTo(email);
      } else {
        console.error('Reset password error:', e);
        const message = (e as { message?: unknown } | null)?.message;
        setError(typeof message === 'string' && message ? message : 'Une erreur est survenue');
      }
    } finally {
      setBusy(false);
    }
  };

  if (sentTo !== null) {
    return (
      <div className="animate-fade-in text-center">
        <div className="mx-auto flex size-16 items-center justify-center rounded-2xl bg-emerald-100 text-emerald-600 dark:bg-emerald-500/15 dark:text-emerald-400">
          <MailCheck className="size-8" />
        </div>
        <h1 className="mt-6 text-3xl font-extrabold tracking-tight text-slate-900 dark:text-white">
          Email envoyé !
        </h1>
        <p className="mt-3 text-[15px] leading-relaxed text-slate-600 dark:text-slate-300">
          Si un compte existe pour{' '}
          <strong className="text-slate-900 dark:text-white">{sentTo}</strong>, vous recevrez un
          lien pour réinitialiser votre mot de passe.
        </p>
        <Link
          to="/login"
          className="mt-8 inline-flex h-12 w-full items-center justify-center rounded-xl bg-gradient-to-r from-brand to-accent text-[15px] font-semibold text-white shadow-lg shadow-brand/25 transition hover:brightness-110"
        >
          Retour à la connexion
        </Link>
      </div>
    );
  }

  return (
    <div className="animate-fade-in">
      <FormHeading
        title="Mot de passe oublié"
        subtitle="Entrez votre email pour recevoir un lien de réinitialisation"
      />
      <form onSubmit={submit} className="mt-8 space-y-5">
        {error && <FormError>{error}</FormError>}
        <EmailField value={email} disabled={busy} onChange={setEmail} />
        <SubmitButton
          busy={busy}
          disabled={email === ''}
          label="Envoyer le lien"
          busyLabel="Envoi en cours..."
        />
      </form>
      <p className="mt-6 text-center text-sm">
        <Link
          to="/login"
          className="inline-flex items-center gap-1.5 font-semibold text-slate-500 hover:text-slate-900 dark:text-slate-400 dark:hover:text-white"
        >
          <ArrowLeft className="size-4" />
          Retour à la connexion
        </Link>
      </p>
    </div>
  );
}
