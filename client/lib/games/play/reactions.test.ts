import { act, renderHook } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';

import type { BlindTestReaction } from '../blindtest';
import type * as service from '../blindtest-service';
import { sendBlindTestReaction, subscribeToGameReactions } from '../blindtest-service';
import {
  createReactionSender,
  LOBBY_REACTION_PHRASES,
  MAX_BURSTS,
  useGameReactions,
} from './reactions';

vi.mock('@/lib/auth/auth-provider', () => ({
  useRequiredAuth: () => ({ orgId: 'o1', uid: 'u1' }),
}));

vi.mock('../blindtest-service', async (importOriginal) => {
  const real = await importOriginal<typeof service>();
  return { ...real, sendBlindTestReaction: vi.fn(), subscribeToGameReactions: vi.fn() };
});

describe('LOBBY_REACTION_PHRASES', () => {
  it('has the eight emojis in bar order, each with twenty phrases used nowhere else', () => {
    expect(LOBBY_REACTION_PHRASES.map((r) => `${r.emoji} ${r.register}`)).toEqual([
      '❤️ fair-play',
      '😂 humour',
      '🔥 motivation',
      '👏 chambrage-ironique',
      '🎉 intro',
      '😮 surprise',
      '💪 confiance',
      '🤘 chambrage-rock',
    ]);
    const all = LOBBY_REACTION_PHRASES.flatMap((r) => r.phrases);
    for (const r of LOBBY_REACTION_PHRASES) expect(r.phrases).toHaveLength(20);
    expect(new Set(all.map((p) => p.toLowerCase())).size).toBe(all.length);
    expect(all.every((p) => p.trim() === p && p.length > 0 && p.length <= 120)).toBe(true);
  });
});

/** A small seeded generator, so a failing sequence can be replayed. */
const seeded = (seed: number) => () => {
  seed = (seed * 1_103_515_245 + 12_345) % 2 ** 31;
  return seed / 2 ** 31;
};

describe('createReactionSender', () => {
  it('never repeats one of the eight previous phrases over nine sends', () => {
    for (const { emoji } of LOBBY_REACTION_PHRASES) {
      for (const seed of [1, 7, 42, 1234]) {
        const texts: string[] = [];
        let clock = 0;
        const send = createReactionSender({
          write: async (r) => void texts.push(r.text ?? ''),
          now: () => (clock += 400),
          random: seeded(seed),
        });
        for (let i = 0; i < 20; i += 1) send(emoji, 'Léa');
        texts.forEach((text, i) => expect(texts.slice(Math.max(0, i - 8), i)).not.toContain(text));
      }
    }
  });

  it('drops sends closer than 400 ms to the last one sent', () => {
    const write = vi.fn(async () => undefined);
    let clock = 0;
    const send = createReactionSender({ write, now: () => clock });
    const sent = [0, 399, 400, 650, 800, 801].map((at) => {
      clock = at;
      return send('🔥', null);
    });
    expect(sent).toEqual([true, false, true, false, true, false]);
    expect(write).toHaveBeenCalledTimes(3);
  });
});

describe('reaction documents', () => {
  const fakeData = () => {
    let deliver: (docs: Array<{ id: string; data: Record<string, unknown> }>) => void = () => {};
    const data = {
      addDocument: vi.fn(async () => 'r1'),
      serverTimestamp: () => 'SERVER_TIME',
      watchQuery: vi.fn((_path, _shape, onData) => {
        deliver = onData;
        return () => undefined;
      }),
    };
    return {
      data: data as never,
      calls: data,
      deliver: (ids: string[]) =>
        deliver(ids.map((id) => ({ id, data: { emoji: '🔥', uid: 'u2' } }))),
    };
  };

  it('writes exactly the fields the server accepts, with a name and a cut phrase', async () => {
    const real = await vi.importActual<typeof service>('../blindtest-service');
    const { data, calls } = fakeData();
    await real.sendBlindTestReaction(
      'o1',
      'g1',
      'u1',
      { emoji: '🎉', displayName: ' ', text: 'x'.repeat(200) },
      { data },
    );
    expect(calls.addDocument).toHaveBeenCalledWith('orgs/o1/addons/blindtest/games/g1/reactions', {
      emoji: '🎉',
      uid: 'u1',
      displayName: 'Anonyme',
      createdAt: 'SERVER_TIME',
      text: 'x'.repeat(120),
    });
  });

  it('reports only the reactions that join the 50 newest', async () => {
    const real = await vi.importActual<typeof service>('../blindtest-service');
    const { data, calls, deliver } = fakeData();
    const added: string[][] = [];
    real.subscribeToGameReactions('o1', 'g1', (r) => added.push(r.map((x) => x.id)), vi.fn(), {
      data,
    });
    expect(calls.watchQuery.mock.calls[0][1]).toEqual({
      orderBy: ['createdAt', 'desc'],
      limit: 50,
    });
    deliver(['b', 'a']);
    deliver(['c', 'b', 'a']);
    deliver(['c', 'b', 'a']);
    expect(added).toEqual([['a', 'b'], ['c']]);
  });
});

describe('useGameReactions', () => {
  afterEach(() => vi.useRealTimers());

  it('shows new reactions only, at most 41 at once, each for five seconds', () => {
    vi.useFakeTimers();
    vi.setSystemTime(Date.parse('2026-12-16T12:00:00Z'));
    let push: (r: BlindTestReaction[]) => void = () => {};
    vi.mocked(subscribeToGameReactions).mockImplementation((_o, _g, onAdded) => {
      push = onAdded;
      return () => undefined;
    });
    vi.mocked(sendBlindTestReaction).mockResolvedValue('r');
    const { result } = renderHook(() =>
      useGameReactions({ gameId: 'g1', enabled: true, displayName: 'Léa' }),
    );
    const reaction = (id: string, fields: Partial<BlindTestReaction> = {}): BlindTestReaction => ({
      id,
      emoji: '🔥',
      uid: 'u2',
      displayName: 'Marc',
      createdAt: new Date(),
      text: 'Plein gaz maintenant',
      ...fields,
    });
    act(() =>
      push([
        reaction('old', { createdAt: new Date(Date.now() - 1_000) }),
        reaction('no-emoji', { emoji: '' }),
        reaction('pending', { createdAt: undefined }),
      ]),
    );
    expect(result.current.bursts.map((b) => b.key)).toEqual([expect.stringMatching(/^pending-/)]);

    act(() => vi.advanceTimersByTime(2_000));
    act(() => push(Array.from({ length: 45 }, (_, i) => reaction(`n${i}`))));
    expect(result.current.bursts).toHaveLength(MAX_BURSTS);
    expect(result.current.bursts.at(-1)).toMatchObject({ emoji: '🔥', displayName: 'Marc' });
    expect(result.current.bursts.every((b) => b.lane >= 0 && b.lane < 1)).toBe(true);
    act(() => vi.advanceTimersByTime(3_000));
    expect(result.current.bursts).toHaveLength(MAX_BURSTS);
    act(() => vi.advanceTimersByTime(2_000));
    expect(result.current.bursts).toEqual([]);

    act(() => {
      result.current.send('❤️');
      result.current.send('❤️');
    });
    expect(sendBlindTestReaction).toHaveBeenCalledExactlyOnceWith('o1', 'g1', 'u1', {
      emoji: '❤️',
      displayName: 'Léa',
      text: expect.any(String),
    });
  });
});
