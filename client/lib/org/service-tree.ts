import type { Service, ServiceNode } from './types';

const byName = (a: { name: string }, b: { name: string }) => a.name.localeCompare(b.name, 'fr');

/** Services a user may see: only an explicit `isActive: false` hides one. */
export function activeServices(services: readonly Service[]): Service[] {
  return services.filter((s) => s.isActive !== false);
}

/**
 * The active services as a forest sorted by name at every level. A service
 * whose parent is missing or inactive becomes a root rather than vanishing.
 */
export function buildServiceTree(services: readonly Service[]): ServiceNode[] {
  const active = activeServices(services);
  const nodes = new Map<string, ServiceNode>(active.map((s) => [s.id, { ...s, children: [] }]));
  const roots: ServiceNode[] = [];
  for (const node of nodes.values()) {
    const parent = node.parentId ? nodes.get(node.parentId) : undefined;
    if (parent && parent !== node) parent.children.push(node);
    else roots.push(node);
  }
  const sortLevel = (level: ServiceNode[]) => {
    level.sort(byName);
    level.forEach((n) => sortLevel(n.children));
  };
  sortLevel(roots);
  return roots;
}

/** A service followed by all its descendants among the given services, parents first. */
export function withDescendants(rootId: string, services: readonly Service[]): string[] {
  const children = new Map<string, string[]>();
  for (const s of services) {
    if (!s.parentId) continue;
    children.set(s.parentId, [...(children.get(s.parentId) ?? []), s.id]);
  }
  const out: string[] = [];
  const seen = new Set<string>();
  const queue = [rootId];
  while (queue.length > 0) {
    const id = queue.shift() as string;
    if (seen.has(id)) continue; // a cycle in bad data must not loop forever
    seen.add(id);
    out.push(id);
    queue.push(...(children.get(id) ?? []));
  }
  return out;
}
