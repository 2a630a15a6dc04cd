import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import type { FlashMood } from '@/lib/flashmood/flashmood-service';

import { MoodTab } from './mood-tab';

const status = {
  isLoading: false,
  canCheckin: false,
  hasCheckedInThisWeek: false,
  isCheckinDay: false,
};
let pending: FlashMood | null = null;
const submitFlashMoodResponse = vi.fn();

vi.mock('@/lib/auth/auth-provider', () => ({
  useRequiredAuth: () => ({ uid: 'u1', orgId: 'o1', user: { primaryServiceId: 's-east' } }),
}));
vi.mock('@/lib/org/org-provider', () => ({ useOrg: () => ({ org: null }) }));
vi.mock('@/lib/checkin/checkin-hooks', () => ({
  useCheckinStatus: () => status,
  useCheckinHistory: () => ({ isLoading: false, checkins: [] }),
}));
vi.mock('@/lib/flashmood/pending-flash-mood', () => ({
  usePendingFlashMood: () => ({ isLoading: false, pending }),
}));
vi.mock('@/lib/flashmood/flashmood-service', async (original) => ({
  ...(await original()),
  submitFlashMoodResponse: (...args: unknown[]) => submitFlashMoodResponse(...args),
}));

const flashMood = (questionType: FlashMood['questionType']): FlashMood => ({
  id: 'f1',
  orgId: 'o1',
  createdBy: 'm1',
  createdByName: 'Sophie Laurent',
  question: 'Le séminaire vous a-t-il plu ?',
  questionType,
  audienceType: 'organization',
  audienceServiceIds: [],
  targetCount: 3,
  responseCount: 0,
  status: 'active',
  expiresAt: new Date(Date.now() + 3_600_000),
});

// A new element each time, so a rerender really renders again.
const tab = () => (
  <MemoryRouter>
    <MoodTab />
  </MemoryRouter>
);
const renderTab = () => render(tab());

beforeEach(() => {
  vi.useRealTimers();
  Object.assign(status, { canCheckin: false, hasCheckedInThisWeek: false, isCheckinDay: false });
  pending = null;
  submitFlashMoodResponse.mockReset();
});

describe('MoodTab', () => {
  it('offers only the check-in on a mood day before the check-in, even with a flash mood', () => {
    Object.assign(status, { canCheckin: true, isCheckinDay: true });
    pending = flashMood('yes_no');
    renderTab();
    expect(screen.getByText('Check-in de la semaine')).toBeInTheDocument();
    expect(screen.queryByText('Le séminaire vous a-t-il plu ?')).toBeNull();
    expect(screen.queryByText('Global')).toBeNull();
  });

  it('shows the overview without the mood button on another day', () => {
    renderTab();
    expect(screen.getByText('Global')).toBeInTheDocument();
    expect(screen.getByText('Pas assez de donnees pour le graphique')).toBeInTheDocument();
    expect(screen.getByText('—')).toBeInTheDocument();
    expect(screen.queryByText('Donne ton mood')).toBeNull();
  });

  it.each([
    ['yes_no', 'Sans avis', 'no_opinion'],
    ['rating', '4', 4],
  ] as const)(
    'after the check-in, answers a %s flash mood with %s',
    async (type, label, stored) => {
      status.hasCheckedInThisWeek = true;
      pending = flashMood(type);
      submitFlashMoodResponse.mockResolvedValue(undefined);
      renderTab();
      fireEvent.click(screen.getByRole('button', { name: label }));
      expect(await screen.findByText('Merci !')).toBeInTheDocument();
      expect(submitFlashMoodResponse).toHaveBeenCalledWith('o1', 'f1', 'u1', stored, 's-east');
    },
  );

  it('keeps the thank-you although the counted answer ends the pending choice', async () => {
    status.hasCheckedInThisWeek = true;
    pending = flashMood('yes_no');
    let written = () => undefined as void;
    submitFlashMoodResponse.mockReturnValue(new Promise<void>((resolve) => (written = resolve)));
    const { rerender } = renderTab();
    fireEvent.click(screen.getByRole('button', { name: 'Oui' }));
    // The backend counted the answer before the write's reply arrived.
    pending = null;
    rerender(tab());
    written();
    expect(await screen.findByText('Merci !')).toBeInTheDocument();
  });

  it('shows the overview once the thank-you ends, before the live list moves', async () => {
    vi.useFakeTimers();
    status.hasCheckedInThisWeek = true;
    pending = flashMood('yes_no');
    submitFlashMoodResponse.mockResolvedValue(undefined);
    renderTab();
    await act(async () => fireEvent.click(screen.getByRole('button', { name: 'Non' })));
    expect(screen.getByText('Merci !')).toBeInTheDocument();
    act(() => vi.advanceTimersByTime(2200));
    expect(screen.queryByText('Merci !')).toBeNull();
    expect(screen.getByText('Global')).toBeInTheDocument();
    vi.useRealTimers();
  });

  it('returns to the question with nothing marked when the answer fails', async () => {
    status.hasCheckedInThisWeek = true;
    pending = flashMood('yes_no');
    submitFlashMoodResponse.mockRejectedValue(new Error('permission-denied'));
    renderTab();
    fireEvent.click(screen.getByRole('button', { name: 'Oui' }));
    await vi.waitFor(() => expect(screen.getByRole('button', { name: 'Oui' })).not.toBeDisabled());
    expect(screen.getByRole('button', { name: 'Oui' })).toHaveAttribute('aria-pressed', 'false');
    expect(screen.queryByText('Merci !')).toBeNull();
  });
});
