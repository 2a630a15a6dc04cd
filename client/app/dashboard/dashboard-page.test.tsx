import { fireEvent, render, screen } from '@testing-library/react';
import { MemoryRouter, Route, Routes, useLocation } from 'react-router';
import { beforeEach, describe, expect, it, vi } from 'vitest';

import { DashboardPage } from './dashboard-page';

const markFeatureSeen = vi.fn();
let featuresSeen: Record<string, boolean> = {};

vi.mock('@/lib/auth/auth-provider', () => ({
  useRequiredAuth: () => ({ uid: 'u1', orgId: 'o1', user: { displayName: 'Léa', featuresSeen } }),
}));
vi.mock('@/lib/users/user-service', () => ({
  markFeatureSeen: (...args: unknown[]) => markFeatureSeen(...args),
}));
vi.mock('@/components/dashboard/mood-tab', () => ({ MoodTab: () => <p>mood tab</p> }));

function Address() {
  const { pathname, search } = useLocation();
  return <output>{pathname + search}</output>;
}

function renderAt(address: string) {
  render(
    <MemoryRouter initialEntries={[address]}>
      <Routes>
        <Route
          path="/dashboard"
          element={
            <>
              <DashboardPage />
              <Address />
            </>
          }
        />
      </Routes>
    </MemoryRouter>,
  );
}

const selectedTabs = () =>
  screen.queryAllByRole('tab', { selected: true }).map((t) => t.textContent);

beforeEach(() => {
  markFeatureSeen.mockReset().mockResolvedValue(undefined);
  featuresSeen = { concours_intro: true };
});

describe('DashboardPage', () => {
  it.each([
    ['/dashboard?tab=teamgifts', [], 'Cagnottes'],
    ['/dashboard?tab=nope', ['Mood'], 'mood tab'],
    ['/dashboard', ['Mood'], 'mood tab'],
  ])('%s opens the right tab', (address, selected, content) => {
    renderAt(address);
    expect(selectedTabs()).toEqual(selected);
    expect(screen.getByText(content)).toBeInTheDocument();
  });

  it('marks a new feature seen once, clears its dot and puts the tab in the address', () => {
    renderAt('/dashboard');
    const pronos = screen.getByRole('tab', { name: /Pronos/ });
    expect(screen.getAllByTestId('new-feature-dot')).toHaveLength(1);
    fireEvent.click(pronos);
    fireEvent.click(pronos);
    expect(markFeatureSeen).toHaveBeenCalledTimes(1);
    expect(markFeatureSeen).toHaveBeenCalledWith('o1', 'u1', 'pronos_intro');
    expect(screen.queryAllByTestId('new-feature-dot')).toHaveLength(0);
    expect(screen.getByRole('status')).toHaveTextContent('/dashboard?tab=pronos');
    expect(selectedTabs()).toEqual(['Pronos']);
  });
});
