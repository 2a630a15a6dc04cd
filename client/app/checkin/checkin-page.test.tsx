import { act, fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter } from 'react-router';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

import { CheckinError } from '@/lib/checkin/checkin-service';

import { CheckinPage, NEXT_QUESTION_DELAY_MS } from './checkin-page';

const status = {
  isLoading: false,
  isReady: true,
  hasCheckedInThisWeek: false,
  existingCheckin: null as null | { score?: number },
  weekLabel: 'Semaine 6, 2025',
};
const submitCheckin = vi.fn();

// The result screens announce the organisation's reward, not a fixed figure.
vi.mock('@/lib/org/org-provider', () => ({
  useOrg: () => ({ org: { voderevuSettings: { checkinReward: 120 } } }),
}));
vi.mock('@/lib/checkin/checkin-hooks', () => ({
  useCheckinStatus: () => status,
  useCheckin: () => ({ submitCheckin, isSubmitting: false, clearError: () => undefined }),
}));

function renderPage() {
  return render(
    <MemoryRouter>
      <CheckinPage />
    </MemoryRouter>,
  );
}

const click = (name: string | RegExp) => fireEvent.click(screen.getByRole('button', { name }));
const heading = () => screen.getByRole('heading', { level: 1 }).textContent;

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(status, { hasCheckedInThisWeek: false, existingCheckin: null });
  submitCheckin.mockReset();
});
afterEach(() => vi.useRealTimers());

describe('CheckinPage', () => {
  it('moves on 300 ms after an answer, goes back with answers kept, and shows the score', async () => {
    submitCheckin.mockResolvedValue({});
    const { rerender } = renderPage();
    click(/En poste/);
    expect(screen.getByText('2/6')).toBeInTheDocument();

    click("À l'aise");
    act(() => vi.advanceTimersByTime(NEXT_QUESTION_DELAY_MS - 1));
    expect(heading()).toBe('Comment te sens-tu face à ta charge ?');
    act(() => vi.advanceTimersByTime(1));
    expect(heading()).toBe('Comment vis-tu le travail en équipe ?');

    click('Retour');
    expect(screen.getByRole('button', { name: "À l'aise" })).toHaveAttribute(
      'aria-pressed',
      'true',
    );
    click("À l'aise");
    for (const answer of ['Correctement', 'Oui', 'Oui']) {
      act(() => vi.advanceTimersByTime(NEXT_QUESTION_DELAY_MS));
      click(answer);
    }
    act(() => vi.advanceTimersByTime(NEXT_QUESTION_DELAY_MS));
    await act(async () => click('À peu près'));

    expect(submitCheckin).toHaveBeenCalledWith(
      { charge: 4, collaboration: 3, management: 4, engagement: 4, clarteAutonomie: 3 },
      'working',
    );
    // The live status now reports this check-in; the result stays.
    status.hasCheckedInThisWeek = true;
    rerender(
      <MemoryRouter>
        <CheckinPage />
      </MemoryRouter>,
    );
    expect(screen.getByText('3.6')).toBeInTheDocument();
    expect(screen.getByText('Bien !')).toBeInTheDocument();
    expect(screen.getByText(/\+120 ɱ/)).toBeInTheDocument();
  });

  it('keeps the situation step with the message when an absence is refused', async () => {
    submitCheckin.mockRejectedValue(new CheckinError('ALREADY_CHECKED_IN'));
    renderPage();
    await act(async () => click(/En arrêt/));
    expect(submitCheckin).toHaveBeenCalledWith(undefined, 'sick');
    expect(heading()).toBe('Comment se passe ta semaine ?');
    expect(screen.getByRole('alert')).toHaveTextContent(
      'Vous avez deja effectue votre check-in cette semaine',
    );
  });

  it('shows the already-done card, also when the check-in is made elsewhere mid-way', () => {
    const { rerender } = renderPage();
    click(/En poste/);
    Object.assign(status, { hasCheckedInThisWeek: true, existingCheckin: { score: 3.6 } });
    rerender(
      <MemoryRouter>
        <CheckinPage />
      </MemoryRouter>,
    );
    expect(heading()).toBe('Déjà fait cette semaine');
    expect(
      screen.getByText(/Check-in complété pour Semaine 6, 2025\. Score : 3\.6\/5/),
    ).toBeInTheDocument();
    expect(screen.queryByText('2/6')).toBeNull();
  });
});
