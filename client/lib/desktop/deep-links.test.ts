import { describe, expect, it } from 'vitest';

import { desktopLinkFor, linkToRoute, openPageLink } from './deep-links';

describe('linkToRoute', () => {
  it.each([
    ['tessiv://event?id=7#top', '/event?id=7#top'],
    ['tessiv://notifications', '/notifications'],
    ['tessiv://manager/live', '/manager/live'],
    ['tessiv:///dashboard', '/dashboard'],
    ['tessiv://manager//live///', '/manager/live/'],
    ['TESSIV://dashboard?tab=games', '/dashboard?tab=games'],
  ])('%s opens %s', (link, route) => {
    expect(linkToRoute(link)).toBe(route);
  });

  it.each([['tessiv-staging://dashboard'], ['https://tessiv.app/dashboard'], ['not a url'], ['']])(
    'ignores %j',
    (link) => {
      expect(linkToRoute(link)).toBeNull();
    },
  );
});

describe('desktopLinkFor', () => {
  it('keeps the query and the fragment', () => {
    expect(desktopLinkFor({ pathname: '/event', search: '?id=7', hash: '#top' })).toBe(
      'tessiv://event?id=7#top',
    );
  });
});

describe('openPageLink', () => {
  it.each([
    [null, 'tessiv.app', 'tessiv://notifications'],
    ['/event?id=3', 'tessiv.app', 'tessiv://event?id=3'],
    ['tessiv://manager/live', 'tessiv.app', 'tessiv://manager/live'],
    ['dashboard', 'staging.tessiv.app', 'tessiv-staging://dashboard'],
  ])('path %j on %s gives %s', (path, host, link) => {
    expect(openPageLink(path, host)).toBe(link);
  });
});
