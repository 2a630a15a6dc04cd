import { describe, expect, it } from 'vitest';

import {
  arrivalOf,
  dayBreaks,
  dayMenu,
  floatingDayOf,
  type Newest,
  newMessagesText,
  scrollStateOf,
} from './wall-scroll';

describe('arrivalOf', () => {
  const feed = (...times: number[]): Newest[] => times.map((time) => ({ id: `i${time}`, time }));
  const shown = { id: 'i30', time: 30 };
  const up = { justPosted: false, nearBottom: false };
  const down = { justPosted: false, nearBottom: true };
  const posted = { justPosted: true, nearBottom: false };

  it.each([
    ['the first delivery, scrolled up', null, feed(10, 20), up, true, 0],
    ['an empty feed', null, feed(), down, false, 0],
    ['new items at the bottom', shown, feed(10, 30, 40, 50), down, true, 0],
    ['new items above the bottom', shown, feed(10, 30, 40, 50, 60), up, false, 3],
    ['one new item above the bottom', shown, feed(10, 30, 40), up, false, 1],
    ['the own post above the bottom', shown, feed(10, 30, 40), posted, true, 0],
    ['a change to shown items', shown, feed(10, 30), up, false, 0],
    // A deleted newest item leaves an older one last: nothing arrived.
    ['the newest item deleted', shown, feed(10, 20), up, false, 0],
    ['older items only (a wider window)', shown, [{ id: 'x', time: 5 }, ...feed(30)], up, false, 0],
  ])('%s', (_, previous, chat, view, jump, unseen) => {
    expect(arrivalOf(previous, chat, view)).toEqual({ jump, unseen });
  });
});

describe('scroll position', () => {
  it.each([
    [0, true, true, false],
    [1, true, true, false],
    [80, true, false, false],
    [81, false, false, false],
    [100, false, false, false],
    [101, false, false, true],
  ])('%i px from the bottom', (distance, nearBottom, atBottom, showsDay) => {
    expect(scrollStateOf(distance)).toEqual({ nearBottom, atBottom, showsDay });
  });

  it('floats the day of the last separator at or above the label line', () => {
    const seps = (...tops: number[]) => tops.map((top, i) => ({ top, label: `d${i}` }));
    expect(floatingDayOf(seps(-400, -20, 60, 61))).toBe('d2');
    expect(floatingDayOf(seps(-400, 300))).toBe('d0');
    expect(floatingDayOf(seps(70, 300))).toBeNull();
  });

  it.each([
    [1, '1 nouveau message'],
    [2, '2 nouveaux messages'],
  ])('counts %i', (n, text) => {
    expect(newMessagesText(n)).toBe(text);
  });
});

describe('days of the feed', () => {
  const now = new Date(2026, 2, 10, 12);
  const at = (day: number, hour: number) => new Date(2026, 2, day, hour);

  it('puts a separator before each first item of a day and lists each day once', () => {
    // A post whose server time is pending counts as now, so today can appear twice.
    const dates = [at(10, 11), at(3, 8), at(3, 20), at(9, 23), at(10, 1), at(10, 9)];
    const breaks = dayBreaks(dates, now);
    expect(breaks.map((b) => [b.index, b.label])).toEqual([
      [0, "Aujourd'hui"],
      [1, 'Mardi 3 mars'],
      [3, 'Hier'],
      [4, "Aujourd'hui"],
    ]);
    expect(dayMenu(breaks).map((b) => [b.index, b.label])).toEqual([
      [0, "Aujourd'hui"],
      [1, 'Mardi 3 mars'],
      [3, 'Hier'],
    ]);
  });
});
