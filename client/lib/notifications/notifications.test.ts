import { renderHook } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

import { useDockBadge } from './hooks';
import { bellBadgeText, countUnreadForBadge } from './notifications';
import { notificationEmoji, notificationStyle, notificationTarget } from './presentation';

vi.mock('@/lib/backend', () => ({ COLLECTIONS: {} }));

describe('unread counts', () => {
  it.each([
    [0, null],
    [1, '1'],
    [9, '9'],
    [10, '9+'],
    [120, '9+'],
  ])('the bell shows %i as %s', (count, text) => {
    expect(bellBadgeText(count)).toBe(text);
  });

  it('leaves mentions out of the badge count', () => {
    const unread = [
      ...Array.from({ length: 47 }, () => ({ type: 'gift_received' })),
      { type: 'mention_wall' },
      { type: 'mention_comment' },
      { type: 'event_poll' },
    ];
    expect(countUnreadForBadge(unread)).toBe(48);
  });
});

describe('the Dock badge', () => {
  it('is sent inside the host on first show and on each change only', () => {
    const invoke = vi.fn().mockRejectedValue(new Error('host busy'));
    const bridge = () => ({ invoke, listen: vi.fn() });
    const { rerender } = renderHook(({ count }) => useDockBadge(count, bridge), {
      initialProps: { count: 0 },
    });
    rerender({ count: 0 });
    rerender({ count: 3 });
    rerender({ count: 3 });
    rerender({ count: 50 });
    expect(invoke.mock.calls).toEqual([
      ['set_badge_count', { count: 0 }],
      ['set_badge_count', { count: 3 }],
      ['set_badge_count', { count: 50 }],
    ]);
  });

  it('sends nothing in a browser', () => {
    const { rerender } = renderHook(({ count }) => useDockBadge(count, () => null), {
      initialProps: { count: 1 },
    });
    expect(() => rerender({ count: 2 })).not.toThrow();
  });
});

describe('how a notification looks and where it leads', () => {
  it.each([
    ['teamgift_created', 'heart', '#EC4899', '🎉'],
    ['gift_thanked', 'gift', '#10B981', '🎁'],
    ['checkin_reminder', 'bell', '#6366F1', '📝'],
    ['event_poll', 'calendar', '#6366F1', '📅'],
    ['blindtest_game_starting', 'music', '#A78BFA', '🎵'],
    ['challenge_reminder', 'swords', '#F97316', '🏆'],
    ['flashmood_closed', 'lightning', '#6366F1', '⚡'],
    ['account_created', 'bell', '#6366F1', '🔔'],
  ])('%s: %s %s, %s', (type, symbol, color, emoji) => {
    expect(notificationStyle(type)).toMatchObject({ symbol, color });
    expect(notificationEmoji(type)).toBe(emoji);
  });

  it.each([
    [{ type: 'checkin_reminder' }, '/checkin'],
    [{ type: 'blindtest_lobby_open' }, null],
    [{ type: 'blindtest_lobby_open', data: { gameId: 'g7' } }, '/game?id=g7'],
    [{ type: 'event_rsvp', data: { eventId: 'e1' } }, '/event?id=e1'],
    [{ type: 'challenge_result' }, '/dashboard?tab=challenges'],
    [
      { type: 'challenge_result', data: { challengeId: 'c9' } },
      '/dashboard?tab=challenges&challengeId=c9',
    ],
    [{ type: 'gift_received', data: { eventId: 'e1' } }, null],
  ])('%j leads to %s', (n, target) => {
    expect(notificationTarget(n)).toBe(target);
  });
});
