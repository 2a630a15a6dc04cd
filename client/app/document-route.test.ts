import { afterEach, describe, expect, it } from 'vitest';

import { alignLocationWithDocument } from './document-route';

function documentFor(route: string | null): Document {
  const doc = document.implementation.createHTMLDocument('t');
  if (route !== null) {
    const meta = doc.createElement('meta');
    meta.name = 'app-route';
    meta.content = route;
    doc.head.append(meta);
  }
  return doc;
}

describe('alignLocationWithDocument', () => {
  afterEach(() => window.history.replaceState(null, '', '/'));

  it.each([
    // route of the document, address typed, address the router starts from
    ['/manager/live', '/manager%2Flive?x=1#top', '/manager/live?x=1#top'],
    ['/dashboard', '/dashboard/?tab=games', '/dashboard/?tab=games'],
    ['/', '/no-such-page', '/'],
    ['*', '/no-such-page', '/no-such-page'],
    [null, '/wallet', '/wallet'],
  ])('document %j at %s starts at %s', (route, typed, expected) => {
    window.history.replaceState(null, '', typed);
    alignLocationWithDocument(documentFor(route), window);
    expect(window.location.pathname + window.location.search + window.location.hash).toBe(expected);
  });
});
