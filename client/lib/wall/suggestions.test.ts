import { describe, expect, it } from 'vitest';

import type { ServiceNode } from '../org/types';
import {
  detectTrigger,
  type DirectoryUser,
  gameSuggestions,
  insertAtCaret,
  insertionFor,
  mentionSuggestions,
  serviceMemberCount,
} from './suggestions';

const node = (id: string, name: string, children: ServiceNode[] = []): ServiceNode => ({
  id,
  name,
  parentId: null,
  children,
});
const TREE = [
  node('tech', 'Technique', [node('dev', 'Développement'), node('ops', 'Exploitation')]),
  node('rh', 'Ressources Humaines'),
];
const USERS: DirectoryUser[] = Array.from({ length: 30 }, (_, i) => ({
  uid: `u${i}`,
  displayName: i < 12 ? `Marie ${i}` : `Paul ${i}`,
  serviceIds: i % 2 ? ['dev'] : [],
  primaryServiceId: i % 3 === 0 ? 'ops' : undefined,
}));

describe('detectTrigger', () => {
  it.each([
    ['@', { kind: 'mention', query: '', at: 0 }],
    ['Merci @Marie Du', { kind: 'mention', query: 'Marie Du', at: 6 }],
    ['mail@x', null],
    ['@Marie\nsuite', null],
    ['#', { kind: 'game', query: '', at: 0 }],
    ['go #blind', { kind: 'game', query: 'blind', at: 3 }],
    ['go #blind test', null],
    ['#a @b', { kind: 'mention', query: 'b', at: 3 }],
  ])('%j', (text, trigger) => {
    expect(detectTrigger(text)).toEqual(trigger);
  });
});

describe('mention suggestions', () => {
  it('lists every service and 20 people for an empty query', () => {
    const { services, people } = mentionSuggestions('', TREE, USERS);
    expect(services.map((s) => [s.name, s.depth])).toEqual([
      ['Technique', 0],
      ['Développement', 1],
      ['Exploitation', 1],
      ['Ressources Humaines', 0],
    ]);
    expect(people).toHaveLength(20);
  });

  it('lists matching services and at most 8 people for a query', () => {
    const { services, people } = mentionSuggestions('ma', TREE, USERS);
    expect(services.map((s) => s.name)).toEqual(['Ressources Humaines']);
    expect(people).toHaveLength(8);
    expect(people.every((p) => p.displayName.startsWith('Marie'))).toBe(true);
  });

  it('counts the members of a service and those below it', () => {
    // 15 odd uids list "dev"; 10 multiples of 3 have "ops" as primary (5 of them also in dev).
    const tech = mentionSuggestions('Tech', TREE, USERS).services[0];
    expect(tech.memberCount).toBe(25);
    expect(serviceMemberCount(TREE[0], USERS)).toBe(20);
  });
});

describe('insertion', () => {
  it('writes mentions and game links with underscores and moves the caret after them', () => {
    const person = mentionSuggestions('Marie 1', TREE, USERS).people[0];
    expect(insertAtCaret('Bravo @Mar', 10, '@', insertionFor(person))).toEqual({
      text: 'Bravo @Marie_1 ',
      caret: 15,
    });
    const rh = mentionSuggestions('Ress', TREE, USERS).services[0];
    expect(insertionFor(rh)).toBe('@service_Ressources_Humaines ');
    const [game] = gameSuggestions('années', [
      { id: 'g1', title: 'Blind Test', theme: 'Années 80' },
      { id: 'g2', title: 'Quiz', theme: '' },
    ]);
    expect(insertAtCaret('#ann fin', 4, '#', insertionFor(game))).toEqual({
      text: '#game_g1_Blind_Test_Années_80  fin',
      caret: 30,
    });
  });
});
