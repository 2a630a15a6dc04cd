import { describe, expect, it } from 'vitest';

import { isEmojiOnly, mediaPreview, splitEmoji, splitUrls, tokenize } from './rich-text-tokens';

describe('tokenize', () => {
  it.each([
    [
      '#game_AbC123_Blind_Test_Années_80',
      [{ kind: 'game', id: 'AbC123', label: 'Blind Test Années 80' }],
    ],
    [
      'Rdv #game_x9_Quiz ce soir',
      [
        { kind: 'text', text: 'Rdv ' },
        { kind: 'game', id: 'x9', label: 'Quiz' },
        { kind: 'text', text: ' ce soir' },
      ],
    ],
    ['#gamer sans lien', [{ kind: 'text', text: '#gamer sans lien' }]],
    [
      'Bravo @Marie_Dupont !',
      [
        { kind: 'text', text: 'Bravo ' },
        { kind: 'person', handle: 'Marie_Dupont', name: 'Marie Dupont' },
        { kind: 'text', text: ' !' },
      ],
    ],
    ['@Inconnu', [{ kind: 'person', handle: 'Inconnu', name: 'Inconnu' }]],
    [
      'Merci @service_Ressources_Humaines et @Paul',
      [
        { kind: 'text', text: 'Merci ' },
        { kind: 'service', name: 'Ressources Humaines' },
        { kind: 'text', text: ' et ' },
        { kind: 'person', handle: 'Paul', name: 'Paul' },
      ],
    ],
    ['mail@ — seul', [{ kind: 'text', text: 'mail@ — seul' }]],
  ])('%s', (text, tokens) => {
    expect(tokenize(text)).toEqual(tokens);
  });
});

describe('links and previews', () => {
  it('cuts links out of the text, stopping at spaces and "<"', () => {
    expect(splitUrls('voir https://exemple.fr/a?b=1<x> et http://b.fr')).toEqual([
      { kind: 'text', text: 'voir ' },
      { kind: 'url', url: 'https://exemple.fr/a?b=1' },
      { kind: 'text', text: '<x> et ' },
      { kind: 'url', url: 'http://b.fr' },
    ]);
  });

  it.each([
    [
      'an image wins over a video; the card is the first non-YouTube link',
      'https://youtu.be/dQw4w9WgXcQ https://site.fr/chat.GIF?w=2 https://www.exemple.fr/page',
      { image: 'https://site.fr/chat.GIF?w=2', youtube: null, host: 'site.fr' },
    ],
    [
      'a video hides the card',
      'https://www.youtube.com/watch?v=dQw4w9WgXcQ https://exemple.fr',
      { image: null, youtube: 'dQw4w9WgXcQ', host: null },
    ],
    [
      'shorts and embed forms',
      'https://youtube.com/shorts/abcdefghijk',
      { image: null, youtube: 'abcdefghijk', host: null },
    ],
    [
      'a plain link gets a card without "www."',
      'lire https://www.lemonde.fr/article',
      { image: null, youtube: null, host: 'lemonde.fr' },
    ],
    ['no link', 'bonjour', { image: null, youtube: null, host: null }],
  ])('%s', (_, text, expected) => {
    const preview = mediaPreview(text);
    expect({
      image: preview.image,
      youtube: preview.youtube,
      host: preview.linkCard?.host ?? null,
    }).toEqual(expected);
  });
});

describe('emoji', () => {
  it.each([
    ['🎉🎉', true],
    [' 👍🏽 ', true],
    ['👨‍👩‍👧', true],
    ['❤️', true],
    ['bravo 🎉', false],
    ['123', false],
    ['', false],
  ])('%j is emoji only: %s', (text, only) => {
    expect(isEmojiOnly(text)).toBe(only);
  });

  it('keeps joined sequences and skin tones in one piece', () => {
    expect(splitEmoji('a👍🏽b👨‍👩‍👧')).toEqual([
      { kind: 'text', text: 'a' },
      { kind: 'emoji', text: '👍🏽' },
      { kind: 'text', text: 'b' },
      { kind: 'emoji', text: '👨‍👩‍👧' },
    ]);
  });
});
