import { act, fireEvent, render, screen } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import type { OrgMember } from '@/lib/org/members';

import { GIFT_VERDICT_WAIT_MS } from '@/lib/zidaz/hooks';

import { GIFT_SUCCESS_CLOSE_MS, matchMembers, SendGiftDialog } from './send-gift-dialog';

const sendGift = vi.hoisted(() => vi.fn(async () => 'g1'));
// What the live reads currently hold: the sender's balance, the organisation's
// settings, and the followed gift (its listener, to deliver the backend's verdict).
const live = vi.hoisted(() => ({
  balance: 500,
  giftMax: 100 as number | undefined,
  onGift: null as ((gift: { status: string; rejectionReason?: string } | null) => void) | null,
  followed: [] as string[],
}));

const member = (id: string, displayName: string, status: OrgMember['status'] = 'active') =>
  ({
    id,
    uid: id,
    orgId: 'o1',
    status,
    displayName,
    firstName: displayName.split(' ')[0],
    lastName: displayName.split(' ')[1] ?? '',
    email: `${id}@atelier.fr`,
    photoURL: null,
  }) as OrgMember;
const MEMBERS = [member('ana', 'Ana Morel'), member('zoe', 'Zoé Blanc', 'invited')];

vi.mock('@/lib/org/members-hooks', () => ({
  useOrgMembers: () => ({ members: MEMBERS, allMembers: MEMBERS, isLoading: false, error: null }),
}));
vi.mock('@/lib/zidaz/hooks', async (original) => ({
  ...(await original<object>()),
  useSendGift: () => ({ isSending: false, error: null, sendGift, clearError: vi.fn() }),
}));
vi.mock('@/lib/zidaz/gifts', async (original) => ({
  ...(await original<object>()),
  subscribeToGift: (_org: string, giftId: string, onGift: typeof live.onGift) => {
    live.followed.push(giftId);
    live.onGift = onGift;
    return () => {
      live.onGift = null;
    };
  },
}));
vi.mock('@/lib/auth/auth-provider', () => ({
  useRequiredAuth: () => ({ orgId: 'o1', uid: 'me', user: { vodeRevus: live.balance } }),
}));
vi.mock('@/lib/org/org-provider', () => ({
  useOrg: () => ({ org: { voderevuSettings: { giftMax: live.giftMax } } }),
}));
vi.mock('@/components/nudge-member-dialog', () => ({
  NudgeMemberDialog: ({ member }: { member: OrgMember | null }) =>
    member ? <p>relance {member.displayName}</p> : null,
}));

describe('send-gift dialog', () => {
  it('finds colleagues by name, e-mail or first name, whatever the case', () => {
    expect(matchMembers(MEMBERS, 'ZOÉ').map((m) => m.id)).toEqual(['zoe']);
    expect(matchMembers(MEMBERS, 'ana@atelier').map((m) => m.id)).toEqual(['ana']);
    expect(matchMembers(MEMBERS, 'personne')).toEqual([]);
  });

  beforeEach(() => {
    Object.assign(live, { balance: 500, giftMax: 100, onGift: null, followed: [] });
    sendGift.mockClear();
  });
  afterEach(() => vi.useRealTimers());

  const openFor = (onOpenChange = vi.fn()) => {
    const view = render(<SendGiftDialog open onOpenChange={onOpenChange} />);
    fireEvent.click(screen.getByRole('button', { name: /Ana Morel/ }));
    return view;
  };
  const write = (text: string) =>
    fireEvent.change(screen.getByPlaceholderText('Un petit mot pour accompagner votre gift...'), {
      target: { value: text },
    });
  // Generous: the machine running the tests may be busy.
  const awaitingVerdict = () =>
    screen.findByText('Validation du gift en cours...', undefined, { timeout: 5_000 });
  const verdict = (gift: { status: string; rejectionReason?: string }) =>
    act(() => live.onGift?.(gift));

  it('keeps the amount within 1 and 100, needs a message, and sends it trimmed', async () => {
    const onOpenChange = vi.fn();
    openFor(onOpenChange);
    expect(screen.getByText('Gift pour Ana Morel')).toBeInTheDocument();

    expect(screen.getByRole('button', { name: 'Moins' })).toBeDisabled();
    for (let i = 0; i < 120; i++) fireEvent.click(screen.getByRole('button', { name: 'Plus' }));
    expect(screen.getByRole('button', { name: 'Plus' })).toBeDisabled();
    const send = screen.getByRole('button', { name: 'Envoyer 100 ɱ' });

    write('   ');
    expect(send).toBeDisabled();
    write('  Bravo !  ');
    fireEvent.click(screen.getByRole('switch'));
    expect(screen.getByText('Gift prive')).toBeInTheDocument();
    fireEvent.click(send);
    await awaitingVerdict();
    expect(sendGift).toHaveBeenCalledWith('ana', 100, 'Bravo !', false);
    expect(screen.getByRole('button', { name: 'Envoi...' })).toBeDisabled();
    expect(onOpenChange).not.toHaveBeenCalled();
    expect(live.followed).toEqual(['g1']);
  });

  it('shows the success once the backend completed the gift, then closes', async () => {
    vi.useFakeTimers();
    const onOpenChange = vi.fn();
    openFor(onOpenChange);
    write('Merci');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Envoyer 1 ɱ' })));
    verdict({ status: 'pending' });
    expect(screen.getByText('Validation du gift en cours...')).toBeInTheDocument();
    verdict({ status: 'completed' });
    expect(screen.getByText('Gift envoyé !')).toBeInTheDocument();
    expect(screen.getByText('1 ɱ pour Ana Morel')).toBeInTheDocument();
    expect(onOpenChange).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(GIFT_SUCCESS_CLOSE_MS));
    expect(onOpenChange).toHaveBeenCalledWith(false);
  });

  it('keeps the form open with the reason when the backend refuses, and lets the user retry', async () => {
    const onOpenChange = vi.fn();
    openFor(onOpenChange);
    write('Merci');
    fireEvent.click(screen.getByRole('button', { name: 'Envoyer 1 ɱ' }));
    await awaitingVerdict();
    verdict({ status: 'rejected', rejectionReason: 'Le montant maximum est de 50 ɱ.' });

    const alert = screen.getByRole('alert');
    expect(alert).toHaveTextContent('Gift refusé');
    expect(alert).toHaveTextContent('Le montant maximum est de 50 ɱ.');
    expect(onOpenChange).not.toHaveBeenCalled();
    sendGift.mockResolvedValueOnce('g2');
    fireEvent.click(screen.getByRole('button', { name: 'Envoyer 1 ɱ' }));
    await awaitingVerdict();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(live.followed).toEqual(['g1', 'g2']);
  });

  it('says when the verdict is slow to come, and still shows a late one', async () => {
    vi.useFakeTimers();
    openFor();
    write('Merci');
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Envoyer 1 ɱ' })));
    act(() => vi.advanceTimersByTime(GIFT_VERDICT_WAIT_MS));
    expect(screen.getByText(/Le serveur n’a pas encore répondu/)).toBeInTheDocument();
    verdict({ status: 'rejected', rejectionReason: 'Solde insuffisant.' });
    expect(screen.getByRole('alert')).toHaveTextContent('Solde insuffisant.');
  });

  it('bounds the amount by the balance and giftMax, following them live, and says why', () => {
    live.balance = 7;
    const view = openFor();
    const plus = screen.getByRole('button', { name: 'Plus' });
    for (let i = 0; i < 10; i++) fireEvent.click(plus);
    expect(screen.getByTestId('gift-amount')).toHaveTextContent('7 ɱ');
    expect(plus).toBeDisabled();
    expect(screen.getByTestId('gift-amount-limit')).toHaveTextContent('Votre solde est de 7 ɱ.');

    live.giftMax = 5;
    view.rerender(<SendGiftDialog open onOpenChange={vi.fn()} />);
    expect(screen.getByTestId('gift-amount')).toHaveTextContent('5 ɱ');
    expect(screen.getByTestId('gift-amount-limit')).toHaveTextContent(
      'Votre organisation limite les gifts à 5 ɱ.',
    );

    live.balance = 0;
    view.rerender(<SendGiftDialog open onOpenChange={vi.fn()} />);
    write('Merci');
    expect(screen.getByTestId('gift-amount-limit')).toHaveTextContent(
      'Solde insuffisant : il faut au moins 1 ɱ pour offrir un gift (solde : 0 ɱ).',
    );
    expect(screen.getByRole('button', { name: /^Envoyer/ })).toBeDisabled();
  });

  it('offers a fresh invitation instead of a gift to someone not yet in', () => {
    render(<SendGiftDialog open onOpenChange={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: /Zoé Blanc/ }));
    expect(screen.getByText('relance Zoé Blanc')).toBeInTheDocument();
    expect(screen.queryByText('Details du gift')).toBeNull();
  });
});
