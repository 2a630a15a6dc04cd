import { fireEvent, render, screen } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import type { OrgMember } from '@/lib/org/members';

import { matchMembers, SendGiftDialog } from './send-gift-dialog';

const sendGift = vi.hoisted(() => vi.fn(async () => 'g1'));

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
vi.mock('@/lib/zidaz/hooks', () => ({
  useSendGift: () => ({ isSending: false, error: null, sendGift, clearError: vi.fn() }),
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

  it('keeps the amount within 1 and 100, needs a message, and sends it trimmed', async () => {
    const onOpenChange = vi.fn();
    render(<SendGiftDialog open onOpenChange={onOpenChange} />);
    fireEvent.click(screen.getByRole('button', { name: /Ana Morel/ }));
    expect(screen.getByText('Gift pour Ana Morel')).toBeInTheDocument();

    expect(screen.getByRole('button', { name: 'Moins' })).toBeDisabled();
    for (let i = 0; i < 120; i++) fireEvent.click(screen.getByRole('button', { name: 'Plus' }));
    expect(screen.getByRole('button', { name: 'Plus' })).toBeDisabled();
    const send = screen.getByRole('button', { name: 'Envoyer 100 ɱ' });

    const message = screen.getByPlaceholderText('Un petit mot pour accompagner votre gift...');
    fireEvent.change(message, { target: { value: '   ' } });
    expect(send).toBeDisabled();
    fireEvent.change(message, { target: { value: '  Bravo !  ' } });
    fireEvent.click(screen.getByRole('switch'));
    expect(screen.getByText('Gift prive')).toBeInTheDocument();
    fireEvent.click(send);
    await vi.waitFor(() => expect(onOpenChange).toHaveBeenCalledWith(false));
    expect(sendGift).toHaveBeenCalledWith('ana', 100, 'Bravo !', false);
  });

  it('offers a fresh invitation instead of a gift to someone not yet in', () => {
    render(<SendGiftDialog open onOpenChange={vi.fn()} />);
    fireEvent.click(screen.getByRole('button', { name: /Zoé Blanc/ }));
    expect(screen.getByText('relance Zoé Blanc')).toBeInTheDocument();
    expect(screen.queryByText('Details du gift')).toBeNull();
  });
});
