import { describe, expect, it } from 'vitest';

import { stripUndefined, toDate, toDateOrNull } from './time-values';

const NOW = new Date('2026-03-02T10:00:00Z');
const now = () => NOW;

describe('toDate', () => {
  const at = new Date('2026-01-05T08:30:00Z');
  it.each([
    ['a backend timestamp', { toDate: () => at }, at],
    [
      'seconds and nanoseconds',
      { seconds: at.getTime() / 1000, nanoseconds: 500_000_000 },
      new Date(at.getTime() + 500),
    ],
    ['seconds without nanoseconds', { seconds: at.getTime() / 1000 }, at],
    ['an ISO string', '2026-01-05T08:30:00Z', at],
    ['epoch milliseconds', at.getTime(), at],
    ['a date', at, at],
  ])('reads %s', (_name, value, expected) => {
    expect(toDate(value, now).getTime()).toBe(expected.getTime());
  });

  it.each([
    [
      'a failing conversion',
      {
        toDate: () => {
          throw new Error('bad');
        },
      },
    ],
    ['an unparsable string', 'soon'],
    ['a map without seconds', { when: 1 }],
    ['nothing', undefined],
    ['null', null],
    ['an invalid date', new Date('nope')],
  ])('gives the current time for %s', (_name, value) => {
    expect(toDate(value, now)).toBe(NOW);
    expect(toDateOrNull(value)).toBeNull();
  });
});

describe('stripUndefined', () => {
  it('drops undefined fields recursively and keeps special values untouched', () => {
    class Marker {}
    const marker = new Marker();
    const date = new Date(0);
    expect(
      stripUndefined({
        a: 1,
        b: undefined,
        nested: { keep: 'x', drop: undefined, empty: { gone: undefined } },
        onlyUndefined: { gone: undefined },
        list: [1, undefined, { x: undefined, y: 2 }],
        marker,
        date,
        zero: 0,
        nil: null,
      }),
    ).toEqual({
      a: 1,
      nested: { keep: 'x' },
      list: [1, { y: 2 }],
      marker,
      date,
      zero: 0,
      nil: null,
    });
  });
});
