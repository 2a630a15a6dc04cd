import { Camera, Check, Pencil, Trash2, X } from 'lucide-react';
import { useRef, useState } from 'react';

import { Spinner } from '@/components/ui/spinner';
import { canConfirmPseudo, profileInitials, uploadAvatar } from '@/lib/account/account';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useOrg } from '@/lib/org/org-provider';
import { PSEUDO_MAX, updateUserPhoto, updateUserPseudo } from '@/lib/users/user-service';

const ROLE_BADGES: Record<string, string> = { admin: 'Admin', manager: 'Manager' };

export function ProfileCard() {
  const { user, orgId, uid } = useRequiredAuth();
  const { org, services } = useOrg();
  const [busy, setBusy] = useState(false);
  const fileInput = useRef<HTMLInputElement>(null);

  const onFile = async (file: File | undefined) => {
    if (!file) return;
    setBusy(true);
    try {
      await uploadAvatar(orgId, uid, file);
    } catch (error) {
      console.error('Avatar upload error:', error);
    } finally {
      setBusy(false);
      if (fileInput.current) fileInput.current.value = '';
    }
  };

  const removeAvatar = async () => {
    setBusy(true);
    try {
      await updateUserPhoto(orgId, uid, null, null);
    } catch (error) {
      console.error('Remove avatar error:', error);
    } finally {
      setBusy(false);
    }
  };

  const serviceName = !user.primaryServiceId
    ? 'Non assigne'
    : (services.find((s) => s.id === user.primaryServiceId)?.name ?? 'Inconnu');

  return (
    <section className="rounded-3xl border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised">
      <div className="flex items-center gap-5">
        <div className="group relative">
          <button
            type="button"
            aria-label="Changer l'avatar"
            onClick={() => fileInput.current?.click()}
            className="relative flex size-20 items-center justify-center overflow-hidden rounded-full bg-gradient-to-br from-brand to-accent text-2xl font-extrabold text-white"
          >
            {user.photoURL ? (
              <img src={user.photoURL} alt="" className="size-full object-cover" />
            ) : (
              profileInitials(user.pseudo, user.displayName)
            )}
            <span className="absolute inset-0 flex items-center justify-center bg-black/45 opacity-0 transition group-hover:opacity-100">
              <Camera className="size-6" />
            </span>
            {busy && (
              <span className="absolute inset-0 flex items-center justify-center bg-black/55">
                <Spinner className="size-6 text-white" />
              </span>
            )}
          </button>
          {user.photoURL && !busy && (
            <button
              type="button"
              aria-label="Supprimer l'avatar"
              title="Supprimer l'avatar"
              onClick={() => void removeAvatar()}
              className="absolute -top-1 -right-1 hidden size-7 items-center justify-center rounded-full bg-red-500 text-white shadow group-hover:flex"
            >
              <Trash2 className="size-3.5" />
            </button>
          )}
          <input
            ref={fileInput}
            type="file"
            accept="image/*"
            className="hidden"
            data-testid="avatar-input"
            onChange={(e) => void onFile(e.target.files?.[0])}
          />
        </div>
        <div className="min-w-0">
          <p className="truncate text-xl font-extrabold">
            {user.pseudo || user.displayName || 'Utilisateur'}
          </p>
          <p className="truncate text-sm text-slate-500 dark:text-slate-400">{user.email}</p>
          <span className="mt-2 inline-block rounded-full bg-brand/10 px-2.5 py-0.5 text-xs font-bold text-brand dark:text-violet-300">
            {ROLE_BADGES[user.role] ?? 'Collaborateur'}
          </span>
        </div>
      </div>

      <dl className="mt-6 divide-y divide-slate-100 dark:divide-night-line">
        <PseudoField />
        <Field label="Email">{user.email || '—'}</Field>
        <Field label="Service">{serviceName}</Field>
        <Field label="Organisation">{org?.name || '—'}</Field>
      </dl>
    </section>
  );
}

function Field({ label, children }: { label: string; children: React.ReactNode }) {
  return (
    <div className="flex items-center justify-between gap-4 py-3.5">
      <dt className="text-sm text-slate-500 dark:text-slate-400">{label}</dt>
      <dd className="text-sm font-semibold">{children}</dd>
    </div>
  );
}

function PseudoField() {
  const { user, orgId, uid } = useRequiredAuth();
  const prefill = user.pseudo || user.displayName || '';
  const [editing, setEditing] = useState(false);
  const [text, setText] = useState(prefill);
  const [saving, setSaving] = useState(false);
  const [error, setError] = useState<string | null>(null);

  const start = () => {
    setText(prefill);
    setError(null);
    setEditing(true);
  };
  const cancel = () => {
    setText(prefill);
    setError(null);
    setEditing(false);
  };
  const confirm = async () => {
    setSaving(true);
    try {
      await updateUserPseudo(orgId, uid, text);
      setError(null);
      setEditing(false);
    } catch (e) {
      setError(e instanceof Error ? e.message : String(e));
    } finally {
      setSaving(false);
    }
  };

  if (!editing) {
    return (
      <div className="flex items-center justify-between gap-4 py-3.5">
        <dt className="text-sm text-slate-500 dark:text-slate-400">Pseudo</dt>
        <dd className="flex items-center gap-2 text-sm font-semibold">
          {user.pseudo || user.displayName || '—'}
          <button
            type="button"
            aria-label="Modifier le pseudo"
            onClick={start}
            className="rounded-lg p-1.5 text-slate-400 transition hover:bg-slate-100 hover:text-brand dark:hover:bg-white/10"
          >
            <Pencil className="size-3.5" />
          </button>
        </dd>
      </div>
    );
  }
  return (
    <div className="py-3">
      <div className="flex items-center gap-2">
        <dt className="w-24 shrink-0 text-sm text-slate-500 dark:text-slate-400">Pseudo</dt>
        <dd className="flex flex-1 items-center gap-2">
          <input
            autoFocus
            aria-label="Pseudo"
            value={text}
            // The field bounds UTF-16 units; the pseudo's own bound counts characters.
            maxLength={PSEUDO_MAX * 2}
            onChange={(e) => setText(e.target.value)}
            className="h-9 flex-1 rounded-lg border border-slate-200 bg-white px-3 text-sm outline-none focus:border-brand dark:border-night-line dark:bg-night"
          />
          <button
            type="button"
            aria-label="Valider le pseudo"
            disabled={!canConfirmPseudo(text, saving)}
            onClick={() => void confirm()}
            className="flex size-9 items-center justify-center rounded-lg bg-brand text-white transition hover:brightness-110 disabled:opacity-40"
          >
            <Check className="size-4" />
          </button>
          <button
            type="button"
            aria-label="Annuler"
            onClick={cancel}
            className="flex size-9 items-center justify-center rounded-lg border border-slate-200 text-slate-500 transition hover:text-slate-900 dark:border-night-line dark:hover:text-white"
          >
            <X className="size-4" />
          </button>
        </dd>
      </div>
      {error && (
        <p className="mt-2 ml-26 text-xs font-semibold text-red-600 dark:text-red-400">{error}</p>
      )}
    </div>
  );
}
