// View rules of the wall panel that do not need the page: which items the
// mentions filter keeps, and what a reaction toggle writes to.
import type { WallItem } from './use-zeziziza';

export function itemPath(orgId: string, item: WallItem): string {
  return `orgs/${orgId}/${item.itemType === 'gift' ? 'gifts' : 'wallPosts'}/${item.data.id}`;
}

function itemTexts(item: WallItem): string[] {
  if (item.itemType === 'gift') return [item.data.message ?? '', item.data.thankMessage ?? ''];
  return [item.data.content ?? ''];
}

/**
 * Items that mention the user: named by one of their mention notifications, or
 * holding "@" and their display name, as is or with "_" for spaces.
 */
export function mentionsOf(
  items: readonly WallItem[],
  parentIds: ReadonlySet<string>,
  displayName: string,
): WallItem[] {
  const handles = displayName ? [`@${displayName}`, `@${displayName.replace(/ /g, '_')}`] : [];
  return items.filter(
    (item) =>
      parentIds.has(item.data.id) ||
      itemTexts(item).some((text) => handles.some((h) => text.includes(h))),
  );
}
