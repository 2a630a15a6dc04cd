import { CheckCircle2 } from 'lucide-react';
import { useEffect, useState } from 'react';

import { useAuth } from '@/lib/auth/auth-provider';
import {
  resendInvitation,
  resendInvitationErrorMessage,
  type ResendInvitationResult,
} from '@/lib/invitations/resend-invitation';
import type { OrgMember } from '@/lib/org/members';

import { Badge } from './member-picker-row';
import { Avatar } from './ui/avatar';
import { Button } from './ui/button';
import { Dialog } from './ui/dialog';

export const NUDGE_MESSAGE_MAX = 280;
export const NUDGE_CLOSE_DELAY_MS = 1500;

/** Sends a colleague who has not joined yet a fresh invitation mail. */
export function NudgeMemberDialog({
  open,
  onOpenChange,
  member,
  onSuccess,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  member: OrgMember | null;
  onSuccess?: (result: ResendInvitationResult) => void;
}) {
  const { orgId } = useAuth();
  const [message, setMessage] = useState('');
  const [sending, setSending] = useState(false);
  const [sent, setSent] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!sent) return;
    const timer = setTimeout(() => {
      setMessage('');
      setSent(false);
      setError(null);
      onOpenChange(false);
    }, NUDGE_CLOSE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [sent, onOpenChange]);

  if (!member) return null;
  const expired = member.status === 'expired';

  const changeOpen = (next: boolean) => {
    if (!next) {
      setMessage('');
      setSent(false);
      setError(null);
    }
    onOpenChange(next);
  };

  const send = async () => {
    if (!orgId || !member.invitationId || sending) return;
    setSending(true);
    setError(null);
    try {
      const result = await resendInvitation(orgId, member.invitationId, message);
      setSent(true);
      onSuccess?.(result);
    } catch (e) {
      setError(resendInvitationErrorMessage(e));
    } finally {
      setSending(false);
    }
  };

  return (
    <Dialog
      open={open}
      onOpenChange={changeOpen}
      title="Relancer l'invitation"
      description={
        expired
          ? "L'invitation a expiré. Un nouvel email sera envoyé avec un lien valide."
          : "Un email de rappel sera envoyé pour rejoindre l'équipe."
      }
    >
      {sent ? (
        <div role="status" className="flex flex-col items-center gap-3 py-6 text-center">
          <CheckCircle2 className="size-12 text-emerald-500" />
          <p className="text-base font-bold">Invitation relancée !</p>
        </div>
      ) : (
        <>
          <div className="flex items-center gap-3 rounded-xl bg-slate-50 p-3 dark:bg-white/5">
            <Avatar name={member.displayName} className="size-10 text-sm" />
            <div className="min-w-0 flex-1">
              <p className="truncate text-sm font-semibold">{member.displayName}</p>
              <p className="truncate text-xs text-slate-500 dark:text-slate-400">{member.email}</p>
            </div>
            {expired ? (
              <Badge tone="red">Expiré</Badge>
            ) : member.daysLeft && member.daysLeft > 0 ? (
              <Badge tone="amber">{`${member.daysLeft}j restants`}</Badge>
            ) : (
              <Badge tone="amber">Invité</Badge>
            )}
          </div>
          <label
            htmlFor="nudge-message"
            className="mt-5 mb-2 block text-sm font-semibold text-slate-700 dark:text-slate-200"
          >
            Message personnalisé (optionnel)
          </label>
          <textarea
            id="nudge-message"
            rows={3}
            maxLength={NUDGE_MESSAGE_MAX}
            value={message}
            disabled={sending}
            onChange={(e) => setMessage(e.target.value.slice(0, NUDGE_MESSAGE_MAX))}
            placeholder="Un petit mot pour encourager à rejoindre l'équipe..."
            className="w-full resize-none rounded-xl border border-slate-200 bg-white px-3 py-2.5 text-sm outline-none transition focus:border-brand focus:ring-4 focus:ring-brand/15 dark:border-night-line dark:bg-night"
          />
          <p className="mt-1 text-right text-xs text-slate-400">
            {message.length}/{NUDGE_MESSAGE_MAX}
          </p>
          {error && (
            <p role="alert" className="mt-2 text-sm font-medium text-red-600 dark:text-red-400">
              {error}
            </p>
          )}
          <div className="mt-5 flex justify-end gap-2">
            <Button variant="ghost" disabled={sending} onClick={() => changeOpen(false)}>
              Annuler
            </Button>
            <Button disabled={sending || !member.invitationId} onClick={send}>
              {sending ? 'Envoi...' : 'Relancer'}
            </Button>
          </div>
        </>
      )}
    </Dialog>
  );
}
