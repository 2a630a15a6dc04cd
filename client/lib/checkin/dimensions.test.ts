import { describe, expect, it } from 'vitest';

import { scoreTier } from './dimensions';

describe('scoreTier', () => {
  it.each([
    [5, 'Excellent !', '#10B981'],
    [4.5, 'Excellent !', '#10B981'],
    [4.4, 'Très bien !', '#10B981'],
    [3.6, 'Bien !', '#6366F1'],
    [3, 'Correct', '#6366F1'],
    [2.8, 'Peut mieux faire', '#F59E0B'],
    [1.8, 'Courage !', '#EF4444'],
  ])('%f is "%s"', (score, title, ring) => {
    expect(scoreTier(score)).toMatchObject({ title, ring });
  });
});
