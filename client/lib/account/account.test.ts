import { describe, expect, it, vi } from 'vitest';

import { avatarPath, canConfirmDeletion, canConfirmPseudo, profileInitials } from './account';

vi.mock('@/lib/backend', () => ({}));
vi.mock('@/lib/users/user-service', () => ({
  PSEUDO_MIN: 3,
  PSEUDO_MAX: 50,
}));

describe('account rules', () => {
  it.each([
    ['me.portrait.png', 'orgs/o1/users/u1/avatar/avatar_1700.png'],
    ['photo', 'orgs/o1/users/u1/avatar/avatar_1700.photo'],
    ['', 'orgs/o1/users/u1/avatar/avatar_1700.jpg'],
    ['x.png/../../../u2/avatar', 'orgs/o1/users/u1/avatar/avatar_1700.u2avatar'],
    ['evil./..', 'orgs/o1/users/u1/avatar/avatar_1700.jpg'],
  ])('an avatar named "%s" is stored at %s', (name, path) => {
    expect(avatarPath('o1', 'u1', name, 1700)).toBe(path);
  });

  it.each([
    ['  ab  ', false, false],
    ['  abc  ', false, true],
    ['abcd', true, false],
    // Counted in characters, as the server counts: an emoji is one, not two.
    ['😀😀😀', false, true],
    ['😀'.repeat(50), false, true],
    ['😀'.repeat(51), false, false],
    ['a'.repeat(51), false, false],
  ])('pseudo "%s" (saving %s) may be confirmed: %s', (text, saving, allowed) => {
    expect(canConfirmPseudo(text, saving)).toBe(allowed);
  });

  it.each([
    ['  Claire.Petit@Atelier.fr ', 'claire.petit@atelier.fr', true],
    ['claire.petit@atelier.f', 'claire.petit@atelier.fr', false],
    ['', '', false],
    ['', undefined, false],
  ])('deletion typed "%s" for %s: %s', (typed, email, allowed) => {
    expect(canConfirmDeletion(typed, email)).toBe(allowed);
  });

  it.each([
    ['clo', 'Claire Petit', 'CL'],
    [undefined, 'marc', 'MA'],
    ['', '', '?'],
  ])('initials of pseudo %s / name %s: %s', (pseudo, name, initials) => {
    expect(profileInitials(pseudo, name)).toBe(initials);
  });
});
