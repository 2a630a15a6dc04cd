import { describe, expect, it } from 'vitest';

import { cardAge, commentAge, dayLabel, reactionTooltip } from './wall-format';

describe('reactionTooltip', () => {
  const names = { a: 'Anne', p: 'Paul' };
  it.each([
    [['a', 'p', 'x', 'y', 'z'], 5, 'Anne, Paul et 3 autres'],
    [['a', 'x'], 2, 'Anne et 1 autre'],
    [['a', 'p'], 2, 'Anne, Paul'],
    [['x', 'y', 'z', 'v', 'w'], 5, '5 personnes'],
    [['x'], 1, '1 personne'],
  ])('%j of %i', (uids, count, text) => {
    expect(reactionTooltip(uids, count, names)).toBe(text);
  });
});

describe('times', () => {
  const now = new Date(2026, 2, 10, 12, 0, 0);
  const ago = (ms: number) => new Date(now.getTime() - ms);
  it.each([
    [ago(30_000), "A l'instant"],
    [ago(5 * 60_000), '5min'],
    [ago(3 * 3_600_000), '3h'],
    [ago(2 * 86_400_000), '2j'],
    [new Date(2026, 2, 1, 9), '1 mars'],
  ])('card age of %s', (date, text) => {
    expect(cardAge(date, now)).toBe(text);
  });

  it('counts comment ages in hours past a day, and shows a pending time as now', () => {
    expect(commentAge(ago(30 * 3_600_000), now)).toBe('30h');
    expect(commentAge(null, now)).toBe("A l'instant");
  });

  it('labels days', () => {
    expect(dayLabel(new Date(2026, 2, 10, 8), now)).toBe("Aujourd'hui");
    expect(dayLabel(new Date(2026, 2, 9, 23), now)).toBe('Hier');
    expect(dayLabel(new Date(2026, 2, 3, 8), now)).toBe('Mardi 3 mars');
  });
});
