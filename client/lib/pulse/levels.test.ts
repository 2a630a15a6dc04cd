import { describe, expect, it } from 'vitest';

import { countActiveDaysInWindow, dailyChange, levelById } from './levels';

describe('levelById', () => {
  it('finds a level and falls back to Starter', () => {
    expect(levelById('driver').label).toBe('Driver');
    expect(levelById('unknown')).toMatchObject({ label: 'Starter', color: '#94A3B8' });
    expect(levelById(undefined).id).toBe('starter');
  });
});

describe('countActiveDaysInWindow', () => {
  const now = new Date('2025-03-20T12:00:00Z');
  it('counts distinct UTC days inside the window', () => {
    const actions = [
      { at: new Date('2025-03-18T23:30:00Z') },
      { at: new Date('2025-03-18T23:50:00Z') },
      { at: { seconds: Date.parse('2025-03-19T00:10:00Z') / 1000 } },
      { at: new Date('2025-03-13T11:59:00Z') },
      { at: 'not a date' },
    ];
    expect(countActiveDaysInWindow(actions, 7, now)).toBe(2);
    expect(countActiveDaysInWindow(actions, 30, now)).toBe(3);
    expect(countActiveDaysInWindow(undefined, 7, now)).toBe(0);
  });
});

describe('dailyChange', () => {
  it('rounds the change since the previous computation', () => {
    expect(dailyChange({ moodScore: 64.6, previousScore: 61 })).toBe(4);
    expect(dailyChange({ moodScore: 50, previousScore: 52.4 })).toBe(-2);
    expect(dailyChange({ moodScore: 50 })).toBe(0);
  });
});
