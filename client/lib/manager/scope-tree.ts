// Which services the scope selector lists: those the manager may choose, and
// the ancestors needed to reach them (two levels up at most).
import type { ServiceNode } from '@/lib/org/types';

export interface ScopeEntry {
  id: string;
  name: string;
  depth: number;
  /** The manager may choose it; otherwise it is only listed for its descendants. */
  allowed: boolean;
  children: ScopeEntry[];
}

export function scopeEntries(
  tree: readonly ServiceNode[],
  allowed: readonly string[],
): ScopeEntry[] {
  const ok = new Set(allowed);
  const deeper = (node: ServiceNode, depth: number): ScopeEntry | null => {
    if (!ok.has(node.id) && !node.children.some((c) => ok.has(c.id))) return null;
    return entry(node, depth);
  };
  const entry = (node: ServiceNode, depth: number): ScopeEntry => ({
    id: node.id,
    name: node.name,
    depth,
    allowed: ok.has(node.id),
    children: node.children
      .map((c) => deeper(c, depth + 1))
      .filter((c): c is ScopeEntry => c !== null),
  });
  return tree
    .filter(
      (top) =>
        ok.has(top.id) ||
        top.children.some((c) => ok.has(c.id) || c.children.some((g) => ok.has(g.id))),
    )
    .map((top) => entry(top, 0));
}
