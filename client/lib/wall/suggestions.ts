// The composer's "@" and "#" suggestions: when they open, what they list and
// what choosing one writes into the text. Pure, so the box only wires keys.
import type { ServiceNode } from '../org/types';

export type Trigger = { kind: 'game' | 'mention'; query: string; at: number };

function startsWord(text: string, at: number): boolean {
  return at === 0 || text[at - 1] === ' ' || text[at - 1] === '\n';
}

/**
 * Which suggestions the whole text opens: games after a last "#" that starts a
 * word with no space or line break after it; else people and services after a
 * last "@" that starts a word with no line break after it (spaces allowed).
 */
export function detectTrigger(text: string): Trigger | null {
  const hash = text.lastIndexOf('#');
  if (hash >= 0 && startsWord(text, hash)) {
    const query = text.slice(hash + 1);
    if (!/[ \n]/.test(query)) return { kind: 'game', query, at: hash };
  }
  const at = text.lastIndexOf('@');
  if (at >= 0 && startsWord(text, at)) {
    const query = text.slice(at + 1);
    if (!query.includes('\n')) return { kind: 'mention', query, at };
  }
  return null;
}

export interface DirectoryUser {
  uid: string;
  displayName: string;
  photoURL?: string | null;
  serviceIds?: readonly string[];
  primaryServiceId?: string;
}

function subtreeIds(node: ServiceNode): string[] {
  return [node.id, ...node.children.flatMap(subtreeIds)];
}

function findNode(
  tree: readonly ServiceNode[],
  pred: (n: ServiceNode) => boolean,
): ServiceNode | undefined {
  for (const node of tree) {
    if (pred(node)) return node;
    const below = findNode(node.children, pred);
    if (below) return below;
  }
  return undefined;
}

function servicesOf(user: DirectoryUser): Set<string> {
  const ids = new Set(user.serviceIds ?? []);
  if (user.primaryServiceId) ids.add(user.primaryServiceId);
  return ids;
}

/** Distinct users in the service or any service below it (by service ids or primary service). */
export function serviceMemberCount(node: ServiceNode, users: readonly DirectoryUser[]): number {
  const ids = subtreeIds(node);
  return users.filter((u) => {
    const mine = servicesOf(u);
    return ids.some((id) => mine.has(id));
  }).length;
}

/** The service of that exact name anywhere in the tree. */
export function serviceByName(tree: readonly ServiceNode[], name: string): ServiceNode | undefined {
  return findNode(tree, (n) => n.name === name);
}

/**
 * The per-service count of the suggestion list: for the service and each one
 * below it, the users listing it (so someone in two of them counts twice).
 */
function listedCount(node: ServiceNode, users: readonly DirectoryUser[]): number {
  return subtreeIds(node).reduce(
    (sum, id) => sum + users.filter((u) => servicesOf(u).has(id)).length,
    0,
  );
}

export interface ServiceSuggestion {
  kind: 'service';
  id: string;
  name: string;
  depth: number;
  memberCount: number;
}
export interface PersonSuggestion {
  kind: 'person';
  uid: string;
  displayName: string;
  photoURL: string | null;
}
export type MentionSuggestion = ServiceSuggestion | PersonSuggestion;

const PEOPLE_FOR_EMPTY_QUERY = 20;
const PEOPLE_FOR_QUERY = 8;

const contains = (text: string, query: string) =>
  text.toLocaleLowerCase('fr').includes(query.toLocaleLowerCase('fr'));

/** Services depth-first whose name contains the query, then at most 20 or 8 people. */
export function mentionSuggestions(
  query: string,
  tree: readonly ServiceNode[],
  users: readonly DirectoryUser[],
): { services: ServiceSuggestion[]; people: PersonSuggestion[] } {
  const services: ServiceSuggestion[] = [];
  const walk = (nodes: readonly ServiceNode[], depth: number) => {
    for (const node of nodes) {
      if (contains(node.name, query)) {
        services.push({
          kind: 'service',
          id: node.id,
          name: node.name,
          depth,
          memberCount: listedCount(node, users),
        });
      }
      walk(node.children, depth + 1);
    }
  };
  walk(tree, 0);
  const people = users
    .filter((u) => u.displayName && contains(u.displayName, query))
    .slice(0, query === '' ? PEOPLE_FOR_EMPTY_QUERY : PEOPLE_FOR_QUERY)
    .map((u): PersonSuggestion => ({
      kind: 'person',
      uid: u.uid,
      displayName: u.displayName,
      photoURL: u.photoURL ?? null,
    }));
  return { services, people };
}

export interface UpcomingGame {
  id: string;
  title: string; // "Quiz" or "Blind Test"
  theme: string;
}

const GAME_SUGGESTIONS = 6;

export function gameSuggestions(query: string, games: readonly UpcomingGame[]): UpcomingGame[] {
  return games.filter((g) => contains(`${g.title} ${g.theme}`, query)).slice(0, GAME_SUGGESTIONS);
}

const underscored = (text: string) => text.replace(/ /g, '_');

/** What choosing a suggestion writes (a trailing space included). */
export function insertionFor(choice: MentionSuggestion | UpcomingGame): string {
  if ('kind' in choice && choice.kind === 'service') return `@service_${underscored(choice.name)} `;
  if ('kind' in choice && choice.kind === 'person') return `@${underscored(choice.displayName)} `;
  const game = choice as UpcomingGame;
  const label = game.theme ? `${game.title} ${game.theme}` : game.title;
  return `#game_${game.id}_${underscored(label)} `;
}

/**
 * Replaces the text from the last `mark` before the caret up to the caret with
 * `insertion`; returns the new text and the caret after the insertion.
 */
export function insertAtCaret(
  text: string,
  caret: number,
  mark: '@' | '#',
  insertion: string,
): { text: string; caret: number } {
  const start = text.lastIndexOf(mark, Math.max(0, caret - 1));
  const from = start >= 0 ? start : caret;
  const next = text.slice(0, from) + insertion + text.slice(caret);
  return { text: next, caret: from + insertion.length };
}
