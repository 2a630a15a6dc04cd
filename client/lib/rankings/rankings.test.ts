import { describe, expect, it } from 'vitest';

import { formatPoints, playerRanks, teamRanks } from './rankings';

describe('ranking rows', () => {
  it("shows the server's player ranks, ties included, and places where there are none", () => {
    expect(
      playerRanks([
        { uid: 'a', rank: 1 },
        { uid: 'b', rank: 1 },
        { uid: 'c', rank: 3 },
        { uid: 'd', rank: 3 },
        { uid: 'e', rank: 5 },
      ]),
    ).toEqual([1, 1, 3, 3, 5]);
    // The games ranking carries no rank; a malformed one is not shown either.
    expect(playerRanks([{ uid: 'a' }, { uid: 'b', rank: 0 }, { uid: 'c', rank: 2.5 }])).toEqual([
      1, 2, 3,
    ]);
  });

  it('gives teams with equal points one rank and skips the next', () => {
    expect(
      teamRanks([
        { serviceId: 'a', teamScore: 42.5 },
        { serviceId: 'b', teamScore: 42.5 },
        { serviceId: 'c', totalScore: 30 },
        { serviceId: 'd', teamScore: 30 },
        { serviceId: 'e' },
      ]),
    ).toEqual([1, 1, 3, 3, 5]);
  });

  it('writes points the French way', () => {
    // Intl uses a narrow no-break space (U+202F) between thousands.
    const cases: Array<[number, string]> = [
      [0, '0'],
      [42.5, '42,5'],
      [7.25, '7,3'],
      [1234, '1\u202f234'],
      [1234567.8, '1\u202f234\u202f567,8'],
    ];
    for (const [points, text] of cases) expect(formatPoints(points)).toBe(text);
  });
});
