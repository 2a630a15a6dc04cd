import { describe, expect, it } from 'vitest';

import {
  clampWallWidth,
  EMPLOYEE_NAV,
  isNavItemActive,
  MANAGER_NAV,
  navItemsFor,
  showsDesktopAppBanner,
  usesManagerLayout,
} from './layout-rules';

describe('wall width while dragging', () => {
  it.each([
    ['stops at 420 in a 1100-pixel window', 340, 300, 1100, 420],
    ['never goes under 320', 340, -200, 1280, 320],
    ['follows the pointer in between', 340, 25, 1280, 365],
    ['is 274 in an 850-pixel window, whatever the drag', 340, -100, 850, 274],
    ['is 274 in an 850-pixel window, dragging right too', 340, 200, 850, 274],
  ])('%s', (_name, start, dx, windowWidth, expected) => {
    expect(clampWallWidth(start, dx, windowWidth)).toBe(expected);
  });
});

describe('navigation', () => {
  const item = (label: string) => [...EMPLOYEE_NAV, ...MANAGER_NAV].find((i) => i.label === label)!;

  it.each([
    ['Mood', '/dashboard', '', true],
    ['Mood', '/dashboard', '?tab=mood', true],
    ['Mood', '/dashboard', '?tab=games', false],
    ['Jeux', '/dashboard', '?tab=games', true],
    ['Mood', '/wallet', '', false],
    ['Live', '/manager/live', '', true],
    ['Live', '/manager/live/detail', '', true],
    ['Live', '/manager/lively', '', false],
  ])('%s is active on %s%s: %s', (label, path, search, active) => {
    expect(isNavItemActive(item(label), path, search)).toBe(active);
  });

  it('offers managers five items, four without the admin role', () => {
    expect(navItemsFor('manager', 'admin').map((i) => i.label)).toEqual([
      'Live',
      'Tendances',
      'Insights',
      'Actions',
      'Rapports',
    ]);
    expect(navItemsFor('manager', 'manager')).toHaveLength(4);
    expect(navItemsFor('user', 'admin').map((i) => i.label)).toEqual([
      'Mood',
      'Events',
      'Jeux',
      'Pronos',
      'Challenges',
      'Défis',
    ]);
  });

  it('uses the manager layout on every "/manager" address', () => {
    expect(usesManagerLayout('user', '/manager/live')).toBe(true);
    expect(usesManagerLayout('user', '/wallet')).toBe(false);
    expect(usesManagerLayout('manager', '/wallet')).toBe(true);
  });
});

describe('desktop-application banner', () => {
  const desktop = 'Mozilla/5.0 (X11; Linux x86_64) Chrome/156';
  it.each([
    [false, desktop, null, true],
    [true, desktop, null, false],
    [false, desktop, '1', false],
    [false, 'Mozilla/5.0 (iPad; CPU OS 17_0)', null, false],
    [false, 'Opera/9.80 (J2ME/MIDP; Opera Mini/9.80)', null, false],
  ])('in host %s, agent %s, dismissed %s: shown %s', (inHost, agent, dismissed, shown) => {
    expect(showsDesktopAppBanner(inHost, agent, dismissed)).toBe(shown);
  });
});
