import { AlertCircle, ArrowLeft, CheckCircle2, Minus, Plus, Search } from 'lucide-react';
import { Switch } from 'radix-ui';
import { useEffect, useMemo, useRef, useState } from 'react';

import { MemberPickerRow } from '@/components/member-picker-row';
import { NudgeMemberDialog } from '@/components/nudge-member-dialog';
import { Avatar } from '@/components/ui/avatar';
import { Button } from '@/components/ui/button';
import { Dialog } from '@/components/ui/dialog';
import { Spinner } from '@/components/ui/spinner';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { getVoderevuSettings } from '@/lib/checkin/org-settings';
import type { OrgMember } from '@/lib/org/members';
import { useOrgMembers } from '@/lib/org/members-hooks';
import { useOrg } from '@/lib/org/org-provider';
import { GIFT_AMOUNT_MIN, GIFT_MESSAGE_MAX, giftAmountBounds } from '@/lib/zidaz/gifts';
import { type GiftOutcome, useGiftOutcome, useSendGift } from '@/lib/zidaz/hooks';

/** Members whose display name, e-mail or first name contains the search text (any case). */
export function matchMembers(members: readonly OrgMember[], search: string): OrgMember[] {
  const needle = search.trim().toLowerCase();
  if (!needle) return [...members];
  return members.filter((m) =>
    [m.displayName, m.email, m.firstName].some((v) => (v ?? '').toLowerCase().includes(needle)),
  );
}

/** Sends Zidaz to a colleague: pick the person, then the amount and a message. */
export function SendGiftDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  const [recipient, setRecipient] = useState<OrgMember | null>(null);
  const [nudged, setNudged] = useState<OrgMember | null>(null);
  // A fresh form on every opening: closing resets everything to step 1.
  const [session, setSession] = useState(0);

  const close = (next: boolean) => {
    onOpenChange(next);
    if (!next) {
      setRecipient(null);
      setSession((s) => s + 1);
    }
  };

  return (
    <>
      <Dialog
        open={open}
        onOpenChange={close}
        title={recipient ? 'Details du gift' : 'Envoyer un gift'}
        description={
          recipient ? `Gift pour ${recipient.displayName}` : 'Choisissez un destinataire'
        }
      >
        {recipient ? (
          <GiftDetails
            key={session}
            recipient={recipient}
            onBack={() => setRecipient(null)}
            onSent={() => close(false)}
          />
        ) : (
          <RecipientStep
            key={session}
            onPick={(m) => (m.status === 'active' ? setRecipient(m) : setNudged(m))}
          />
        )}
      </Dialog>
      <NudgeMemberDialog
        open={nudged !== null}
        onOpenChange={(o) => !o && setNudged(null)}
        member={nudged}
      />
    </>
  );
}

function RecipientStep({ onPick }: { onPick: (member: OrgMember) => void }) {
  const { members, isLoading } = useOrgMembers({ includeInvited: true });
  const [search, setSearch] = useState('');
  const shown = useMemo(() => matchMembers(members, search), [members, search]);
  return (
    <div>
      <label className="relative block">
        <Search className="absolute top-1/2 left-3 size-4 -translate-y-1/2 text-slate-400" />
        <input
          autoFocus
          value={search}
          onChange={(e) => setSearch(e.target.value)}
          placeholder="Rechercher un collegue..."
          className="h-11 w-full rounded-xl border border-slate-200 bg-white pr-3 pl-9 text-sm outline-none focus:border-brand dark:border-night-line dark:bg-night"
        />
      </label>
      <div className="mt-3 max-h-80 overflow-y-auto">
        {isLoading ? (
          <div className="flex justify-center py-10">
            <Spinner />
          </div>
        ) : shown.length === 0 ? (
          <p className="py-10 text-center text-sm text-slate-500 dark:text-slate-400">
            Aucun collègue trouvé
          </p>
        ) : (
          shown.map((m) => <MemberPickerRow key={m.id} member={m} onPress={onPick} />)
        )}
      </div>
    </div>
  );
}

/** How long the success stays on screen before the dialog closes by itself. */
export const GIFT_SUCCESS_CLOSE_MS = 2_000;

function GiftDetails({
  recipient,
  onBack,
  onSent,
}: {
  recipient: OrgMember;
  onBack: () => void;
  onSent: () => void;
}) {
  const { user } = useRequiredAuth();
  const { org } = useOrg();
  const { isSending, sendGift } = useSendGift();
  const bounds = giftAmountBounds(getVoderevuSettings(org), user.vodeRevus ?? 0);
  const [amount, setAmount] = useState(GIFT_AMOUNT_MIN);
  const [message, setMessage] = useState('');
  const [isPublic, setIsPublic] = useState(true);
  const [sent, setSent] = useState<{ giftId: string; amount: number } | null>(null);
  const outcome = useGiftOutcome(sent?.giftId ?? null);
  const trimmed = message.trim();
  // A bound that drops while the dialog is open (a payment elsewhere, a new setting)
  // pulls the amount down with it.
  const chosen = Math.max(bounds.min, Math.min(amount, bounds.max));
  const blocked = bounds.max < bounds.min;
  const shown = blocked ? 0 : chosen;
  const waiting = isSending || outcome?.state === 'pending' || outcome?.state === 'slow';

  // The parent hands a new callback on every render (the balance changes just then).
  const onSentRef = useRef(onSent);
  useEffect(() => {
    onSentRef.current = onSent;
  });
  useEffect(() => {
    if (outcome?.state !== 'completed') return;
    const timer = setTimeout(() => onSentRef.current(), GIFT_SUCCESS_CLOSE_MS);
    return () => clearTimeout(timer);
  }, [outcome?.state]);

  const submit = async () => {
    try {
      const giftId = await sendGift(recipient.uid ?? recipient.id, chosen, trimmed, isPublic);
      setSent({ giftId, amount: chosen });
    } catch (error) {
      console.error('Gift send error:', error);
    }
  };

  if (sent && outcome?.state === 'completed') {
    return (
      <div role="status" className="flex flex-col items-center gap-3 py-6 text-center">
        <CheckCircle2 className="size-12 text-emerald-500" />
        <p className="text-lg font-bold">Gift envoyé !</p>
        <p className="text-sm text-slate-500 dark:text-slate-400">
          {sent.amount} ɱ pour {recipient.displayName}
        </p>
        <Button variant="secondary" onClick={onSent}>
          Fermer
        </Button>
      </div>
    );
  }

  return (
    <div className="space-y-5">
      <div className="flex items-center gap-3 rounded-xl bg-slate-50 p-3 dark:bg-white/5">
        <Avatar
          name={recipient.displayName}
          photoURL={recipient.photoURL}
          className="size-10 text-sm"
        />
        <div className="min-w-0 flex-1">
          <p className="truncate font-semibold">{recipient.displayName}</p>
          <p className="truncate text-xs text-slate-500 dark:text-slate-400">{recipient.email}</p>
        </div>
        <Button variant="ghost" size="sm" onClick={onBack} disabled={waiting}>
          Changer
        </Button>
      </div>

      <div>
        <p className="text-sm font-semibold">Montant (Zidaz)</p>
        <div className="mt-2 flex items-center justify-center gap-5">
          <StepButton
            label="Moins"
            disabled={waiting || blocked || chosen <= bounds.min}
            onClick={() => setAmount(Math.max(bounds.min, chosen - 1))}
          >
            <Minus className="size-4" />
          </StepButton>
          <span
            className="min-w-24 text-center text-3xl font-extrabold tabular-nums"
            data-testid="gift-amount"
          >
            {shown} <span className="text-amber-500">ɱ</span>
          </span>
          <StepButton
            label="Plus"
            disabled={waiting || blocked || chosen >= bounds.max}
            onClick={() => setAmount(Math.min(bounds.max, chosen + 1))}
          >
            <Plus className="size-4" />
          </StepButton>
        </div>
        {bounds.limit && (blocked || chosen >= bounds.max) ? (
          <p
            className="mt-2 text-center text-xs font-medium text-amber-700 dark:text-amber-400"
            data-testid="gift-amount-limit"
          >
            {bounds.limit}
          </p>
        ) : null}
      </div>

      <label className="block">
        <span className="flex justify-between text-sm font-semibold">
          Message
          <span className="text-xs font-medium text-slate-400">
            {message.length}/{GIFT_MESSAGE_MAX}
          </span>
        </span>
        <textarea
          value={message}
          maxLength={GIFT_MESSAGE_MAX}
          disabled={waiting}
          onChange={(e) => setMessage(e.target.value)}
          rows={3}
          placeholder="Un petit mot pour accompagner votre gift..."
          className="mt-2 w-full resize-none rounded-xl border border-slate-200 bg-white p-3 text-sm outline-none focus:border-brand disabled:opacity-60 dark:border-night-line dark:bg-night"
        />
      </label>

      <label className="flex items-center justify-between gap-3 text-sm font-semibold">
        {isPublic ? 'Visible sur le Zeziziza' : 'Gift prive'}
        <Switch.Root
          checked={isPublic}
          disabled={waiting}
          onCheckedChange={setIsPublic}
          className="relative h-6 w-11 rounded-full bg-slate-300 transition data-[state=checked]:bg-brand dark:bg-white/15"
        >
          <Switch.Thumb className="block size-5 translate-x-0.5 rounded-full bg-white shadow transition data-[state=checked]:translate-x-[22px]" />
        </Switch.Root>
      </label>

      <GiftVerdict outcome={outcome} />

      <div className="flex gap-3">
        <Button variant="secondary" onClick={onBack} disabled={waiting}>
          <ArrowLeft className="size-4" />
          Retour
        </Button>
        <Button
          className="flex-1"
          disabled={waiting || blocked || trimmed === ''}
          onClick={() => void submit()}
        >
          {waiting ? 'Envoi...' : `Envoyer ${shown} ɱ`}
        </Button>
      </div>
    </div>
  );
}

/** The backend's answer while it is awaited, slow, or a refusal with its reason. */
function GiftVerdict({ outcome }: { outcome: GiftOutcome | null }) {
  if (outcome?.state === 'pending') {
    return (
      <p
        role="status"
        className="flex items-center gap-2 text-sm text-slate-500 dark:text-slate-400"
      >
        <Spinner className="size-4" />
        Validation du gift en cours...
      </p>
    );
  }
  if (outcome?.state === 'slow') {
    return (
      <p
        role="status"
        className="rounded-xl bg-slate-100 p-3 text-sm text-slate-600 dark:bg-white/5 dark:text-slate-300"
      >
        Le serveur n’a pas encore répondu. Vous pouvez fermer : le gift sera traité dès que
        possible, et une notification vous préviendra s’il est refusé.
      </p>
    );
  }
  if (outcome?.state === 'rejected') {
    return (
      <div
        role="alert"
        className="flex gap-2 rounded-xl border border-red-200 bg-red-50 p-3 text-sm text-red-700 dark:border-red-500/30 dark:bg-red-500/10 dark:text-red-300"
      >
        <AlertCircle className="mt-0.5 size-4 shrink-0" />
        <div>
          <p className="font-semibold">Gift refusé</p>
          <p>{outcome.reason}</p>
        </div>
      </div>
    );
  }
  return null;
}

function StepButton({
  label,
  disabled,
  onClick,
  children,
}: {
  label: string;
  disabled: boolean;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-label={label}
      disabled={disabled}
      onClick={onClick}
      className="flex size-10 items-center justify-center rounded-full border border-slate-200 transition hover:border-brand hover:text-brand disabled:opacity-40 dark:border-night-line"
    >
      {children}
    </button>
  );
}
