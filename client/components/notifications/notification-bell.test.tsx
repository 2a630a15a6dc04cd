import { fireEvent, render, screen } from '@testing-library/react';
import { createMemoryRouter, RouterProvider } from 'react-router';
import { describe, expect, it, vi } from 'vitest';

import type { AppNotification } from '@/lib/notifications/notifications';

import { NotificationBell } from './notification-bell';

const markAsRead = vi.hoisted(() => vi.fn(async () => undefined));
const note = (id: string, type: string, isRead = false, data = {}): AppNotification => ({
  id,
  type,
  title: `titre ${id}`,
  body: `texte ${id}`,
  data,
  isRead,
  createdAt: new Date(Date.now() - 5 * 60_000),
});
const LIST = [
  note('n1', 'blindtest_lobby_open'),
  note('n2', 'mention_wall'),
  note('n3', 'checkin_reminder', true),
];

vi.mock('@/lib/notifications/hooks', () => ({
  useNotifications: () => ({
    isLoading: false,
    notifications: LIST,
    markAsRead,
    markAllAsRead: vi.fn(),
    hasMore: false,
    loadMore: vi.fn(),
  }),
}));

function renderBell(count: number) {
  const router = createMemoryRouter(
    [
      { path: '/dashboard', element: <NotificationBell count={count} /> },
      { path: '/checkin', element: <p>page du check-in</p> },
    ],
    { initialEntries: ['/dashboard'] },
  );
  render(<RouterProvider router={router} />);
  return router;
}

describe('notification bell', () => {
  it('lists all but mentions; a click marks read, and navigates only when there is a target', async () => {
    renderBell(12);
    fireEvent.click(screen.getByRole('button', { name: 'Notifications (9+)' }));
    expect(screen.queryByText('titre n2')).toBeNull();
    expect(screen.getAllByText('5min')).toHaveLength(2);

    fireEvent.click(screen.getByText('titre n1'));
    await vi.waitFor(() => expect(markAsRead).toHaveBeenCalledWith('n1'));
    expect(screen.getByText('titre n3')).toBeInTheDocument();

    markAsRead.mockClear();
    fireEvent.click(screen.getByText('titre n3'));
    await screen.findByText('page du check-in');
    expect(markAsRead).not.toHaveBeenCalled();
  });

  it('shows no badge at 0', () => {
    renderBell(0);
    expect(screen.getByRole('button', { name: 'Notifications' })).toBeInTheDocument();
    expect(screen.queryByTestId('bell-badge')).toBeNull();
  });
});
