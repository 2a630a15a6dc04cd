import { describe, expect, it } from 'vitest';

import { backendAssetUrl, resolveBackendUrl } from './config';

describe('backend addresses', () => {
  it.each([
    ['', { protocol: 'http:', origin: 'http://localhost:5173' }, 'http://localhost:5173'],
    ['https://api.example.fr/', { protocol: 'tessiv:', origin: 'null' }, 'https://api.example.fr'],
    ['', { protocol: 'tessiv:', origin: 'null' }, 'http://127.0.0.1:8787'],
  ])('resolves %j from a %j page', (configured, location, expected) => {
    expect(resolveBackendUrl(configured, location)).toBe(expected);
  });

  it.each([
    ['/v1/gifs/media/bravo.gif', 'http://127.0.0.1:8787/v1/gifs/media/bravo.gif'],
    ['https://cdn.example.fr/a.gif', 'https://cdn.example.fr/a.gif'],
    ['//cdn.example.fr/a.gif', '//cdn.example.fr/a.gif'],
    ['data:image/gif;base64,R0lG', 'data:image/gif;base64,R0lG'],
  ])('media %s resolves against the backend', (stored, expected) => {
    expect(backendAssetUrl(stored, 'http://127.0.0.1:8787')).toBe(expected);
  });
});
