import { describe, expect, it } from 'vitest';

import { formatFrNumber, formatZidaz, plural } from './format';

// fr-FR groups thousands with a narrow no-break space.
const NNBSP = '\u202f';

describe('formatFrNumber', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [12500, `12${NNBSP}500`],
    [-1234567, `-1${NNBSP}234${NNBSP}567`],
    [3.5, '3,5'],
  ])('%d → %s', (n, text) => {
    expect(formatFrNumber(n)).toBe(text);
  });
});

describe('formatZidaz', () => {
  it('rounds to whole Zidaz and appends the sign', () => {
    expect(formatZidaz(1250)).toBe(`1${NNBSP}250 ɱ`);
    expect(formatZidaz(79.6)).toBe('80 ɱ');
  });
});

describe('plural', () => {
  it.each([
    [0, '0 vote'],
    [1, '1 vote'],
    [2, '2 votes'],
    [1500, `1${NNBSP}500 votes`],
  ])('%d', (n, text) => {
    expect(plural(n, 'vote')).toBe(text);
  });
  it('takes an irregular plural', () => {
    expect(plural(3, 'cadeau', 'cadeaux')).toBe('3 cadeaux');
  });
});
