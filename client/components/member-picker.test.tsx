import { act, fireEvent, render, screen } from '@testing-library/react';
import { useState } from 'react';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { AuthProvider } from '@/lib/auth/auth-provider';
import { resendInvitationErrorMessage } from '@/lib/invitations/resend-invitation';
import type { OrgMember } from '@/lib/org/members';
import { type BackendFake, resetFake } from '@/lib/testing/fake-backend';

import { MemberPickerRow } from './member-picker-row';
import { NudgeMemberDialog } from './nudge-member-dialog';

vi.mock('@/lib/backend', async () =>
  (await import('@/lib/testing/fake-backend')).fakeBackendModule(),
);

const member = (extra: Partial<OrgMember>): OrgMember => ({
  id: 'i1',
  orgId: 'acme',
  status: 'invited',
  email: 'bob@acme.fr',
  firstName: 'Bob',
  lastName: 'Durand',
  displayName: 'Bob Durand',
  photoURL: null,
  invitationId: 'i1',
  ...extra,
});

describe('resendInvitationErrorMessage', () => {
  it.each([
    [
      { code: 'functions/resource-exhausted' },
      'Tu as déjà relancé cette personne récemment. Réessaie demain.',
    ],
    [{ code: 'functions/not-found' }, "Cette invitation n'existe plus."],
    [{ code: 'permission-denied' }, "Tu n'es pas membre actif de cette organisation."],
    [{ code: 'functions/failed-precondition' }, 'Cette invitation ne peut plus être relancée.'],
    [{ code: 'functions/unauthenticated' }, 'Tu dois être connecté pour relancer une invitation.'],
    [{ code: 'functions/invalid-argument' }, 'Informations manquantes, réessaie depuis la liste.'],
    [new Error('boom'), "L'envoi du mail a échoué, réessaie dans un instant."],
    [{ code: 'functions/unavailable', message: 'Service en pause' }, 'Service en pause'],
    [{ code: 'functions/unavailable' }, 'Impossible de relancer cette personne. Réessaie.'],
  ])('%j', (error, message) => {
    expect(resendInvitationErrorMessage(error)).toBe(message);
  });
});

describe('MemberPickerRow', () => {
  it.each([
    [member({ status: 'active', email: 'anne@acme.fr' }), 'anne@acme.fr', null],
    [member({}), "N'a pas encore rejoint l'équipe", 'Invité'],
    [member({ status: 'expired' }), 'Invitation expirée — relance possible', 'Expiré'],
  ])('describes a %s member and hands it to the caller', (m, subtitle, badge) => {
    const onPress = vi.fn();
    render(<MemberPickerRow member={m} onPress={onPress} />);
    expect(screen.getByText(subtitle)).toBeInTheDocument();
    if (badge) expect(screen.getByText(badge)).toBeInTheDocument();
    fireEvent.click(screen.getByRole('button'));
    expect(onPress).toHaveBeenCalledWith(m);
  });
});

describe('NudgeMemberDialog', () => {
  let fake: BackendFake;
  beforeEach(async () => {
    fake = resetFake();
    vi.spyOn(console, 'log').mockImplementation(() => {});
    fake.setClaims('anne', { orgId: 'acme' });
    fake.signIn('anne');
  });

  function Harness({ who, onSuccess }: { who: OrgMember; onSuccess?: () => void }) {
    const [open, setOpen] = useState(true);
    return (
      <AuthProvider>
        <p>{open ? 'ouvert' : 'fermé'}</p>
        <NudgeMemberDialog open={open} onOpenChange={setOpen} member={who} onSuccess={onSuccess} />
      </AuthProvider>
    );
  }

  it.each([
    [
      member({ daysLeft: 3 }),
      '3j restants',
      "Un email de rappel sera envoyé pour rejoindre l'équipe.",
    ],
    [member({ daysLeft: 0 }), 'Invité', "Un email de rappel sera envoyé pour rejoindre l'équipe."],
    [
      member({ status: 'expired' }),
      'Expiré',
      "L'invitation a expiré. Un nouvel email sera envoyé avec un lien valide.",
    ],
  ])('shows the invitation state', async (who, badge, description) => {
    render(<Harness who={who} />);
    await act(async () => {});
    expect(screen.getByText(badge)).toBeInTheDocument();
    expect(screen.getByText(description)).toBeInTheDocument();
  });

  it('sends once without a blank message, confirms, then closes after 1.5 s', async () => {
    const onSuccess = vi.fn();
    render(<Harness who={member({})} onSuccess={onSuccess} />);
    await act(async () => {});
    fireEvent.change(screen.getByLabelText('Message personnalisé (optionnel)'), {
      target: { value: '   ' },
    });
    expect(screen.getByText('3/280')).toBeInTheDocument();
    vi.useFakeTimers();
    try {
      await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Relancer' })));
      expect(fake.calls).toEqual([
        { name: 'resendInvitation', data: { orgId: 'acme', invitationId: 'i1' } },
      ]);
      expect(screen.getByText('Invitation relancée !')).toBeInTheDocument();
      expect(onSuccess).toHaveBeenCalledWith({ success: true });
      await act(async () => vi.advanceTimersByTime(1499));
      expect(screen.getByText('ouvert')).toBeInTheDocument();
      await act(async () => vi.advanceTimersByTime(1));
      expect(screen.getByText('fermé')).toBeInTheDocument();
    } finally {
      vi.useRealTimers();
    }
  });

  it('keeps the form with the message of a refusal', async () => {
    fake.callables.set('resendInvitation', async () => {
      throw Object.assign(new Error('too many'), { code: 'functions/resource-exhausted' });
    });
    render(<Harness who={member({})} />);
    await act(async () => {});
    fireEvent.change(screen.getByLabelText('Message personnalisé (optionnel)'), {
      target: { value: '  Rejoins-nous !  ' },
    });
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Relancer' })));
    expect(fake.calls[0].data).toEqual({
      orgId: 'acme',
      invitationId: 'i1',
      customMessage: 'Rejoins-nous !',
    });
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Tu as déjà relancé cette personne récemment. Réessaie demain.',
    );
    expect(screen.getByRole('button', { name: 'Relancer' })).toBeEnabled();
  });
});
