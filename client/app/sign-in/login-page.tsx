import { Eye, EyeOff } from 'lucide-react';
import { type FormEvent, useState } from 'react';
import { Link, useNavigate } from 'react-router';

import { signInWithPassword } from '@/lib/auth/auth-service';
import { signInErrorMessage } from '@/lib/auth/sign-in-errors';

import { EmailField, Field, FormError, FormHeading, SubmitButton, TextInput } from './fields';

const LINK =
  'font-semibold text-brand hover:text-brand-strong hover:underline dark:hover:text-violet-300';

export function LoginPage() {
  const navigate = useNavigate();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [showPassword, setShowPassword] = useState(false);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError(null);
    setBusy(true);
    try {
      await signInWithPassword(email, password);
      navigate('/dashboard', { replace: true });
    } catch (e) {
      setError(signInErrorMessage(e));
      setBusy(false);
    }
  };

  return (
    <div className="animate-fade-in">
      <FormHeading title="Bienvenue !" subtitle="Connectez-vous à votre espace collaborateur" />
      <form onSubmit={submit} className="mt-8 space-y-5" noValidate={false}>
        {error && <FormError>{error}</FormError>}
        <EmailField value={email} disabled={busy} onChange={setEmail} />
        <Field
          id="password"
          label="Mot de passe"
          aside={
            <Link to="/forgot-password" className={`text-xs ${LINK}`}>
              Oublié ?
            </Link>
          }
        >
          <div className="relative">
            <TextInput
              id="password"
              type={showPassword ? 'text' : 'password'}
              required
              autoComplete="current-password"
              placeholder="Votre mot de passe"
              value={password}
              disabled={busy}
              onChange={(e) => setPassword(e.target.value)}
              className="pr-12"
            />
            <button
              type="button"
              onClick={() => setShowPassword((v) => !v)}
              aria-label={showPassword ? 'Masquer le mot de passe' : 'Afficher le mot de passe'}
              className="absolute top-1/2 right-2 -translate-y-1/2 rounded-lg p-2 text-slate-400 transition hover:text-slate-700 dark:hover:text-white"
            >
              {showPassword ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
            </button>
          </div>
        </Field>
        <SubmitButton busy={busy} label="Se connecter" busyLabel="Connexion..." />
      </form>
      <p className="mt-6 text-center text-sm">
        <Link to="/forgot-password" className={LINK}>
          Mot de passe oublié ?
        </Link>
      </p>
    </div>
  );
}
