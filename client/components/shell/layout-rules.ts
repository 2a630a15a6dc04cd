// The shell's geometry and navigation rules, kept apart from the components so
// they can be checked on their own.
import {
  Activity,
  CalendarDays,
  FileText,
  Gamepad2,
  Lightbulb,
  type LucideIcon,
  Palette,
  Smile,
  Swords,
  TrendingUp,
  Trophy,
  Zap,
} from 'lucide-react';

import { isPhoneLike } from '@/lib/platform';

export const SIDEBAR_WIDTH = 72;
export const HANDLE_WIDTH = 4;
export const RIGHT_PANEL_WIDTH = 280;
export const WALL_WIDTH_INITIAL = 340;
const WALL_WIDTH_FLOOR = 320;
const WALL_WIDTH_CEILING = 420;
/** The page keeps at least this much room beside the sidebar, the wall and the handle. */
const MAIN_AREA_RESERVE = 500;

/**
 * The wall width after dragging `dx` pixels from `startWidth`: at least 320,
 * then at most the cap. The cap is applied last, so a window narrower than
 * 896 pixels pushes the wall under 320.
 */
export function clampWallWidth(startWidth: number, dx: number, windowWidth: number): number {
  const cap = Math.min(
    WALL_WIDTH_CEILING,
    windowWidth - SIDEBAR_WIDTH - HANDLE_WIDTH - MAIN_AREA_RESERVE,
  );
  return Math.min(Math.max(WALL_WIDTH_FLOOR, startWidth + dx), cap);
}

export interface NavItem {
  label: string;
  route: string;
  icon: LucideIcon;
  featureKey?: string;
  adminOnly?: boolean;
}

export const EMPLOYEE_NAV: readonly NavItem[] = [
  { label: 'Mood', route: '/dashboard?tab=mood', icon: Smile },
  { label: 'Events', route: '/dashboard?tab=events', icon: CalendarDays },
  { label: 'Jeux', route: '/dashboard?tab=games', icon: Gamepad2 },
  { label: 'Pronos', route: '/dashboard?tab=pronos', icon: Trophy, featureKey: 'pronos_intro' },
  {
    label: 'Challenges',
    route: '/dashboard?tab=concours',
    icon: Palette,
    featureKey: 'concours_intro',
  },
  { label: 'Défis', route: '/dashboard?tab=challenges', icon: Swords },
];

export const MANAGER_NAV: readonly NavItem[] = [
  { label: 'Live', route: '/manager/live', icon: Activity },
  { label: 'Tendances', route: '/manager/tendances', icon: TrendingUp },
  { label: 'Insights', route: '/manager/insights', icon: Lightbulb },
  { label: 'Actions', route: '/manager/actions', icon: Zap },
  { label: 'Rapports', route: '/manager/rapports', icon: FileText, adminOnly: true },
];

export function navItemsFor(viewMode: 'user' | 'manager', role: string): NavItem[] {
  if (viewMode === 'user') return [...EMPLOYEE_NAV];
  return MANAGER_NAV.filter((item) => !item.adminOnly || role === 'admin');
}

/**
 * A tab item is active on its path with its tab ("mood" when the address has
 * none); any other item on its path or below it.
 */
export function isNavItemActive(item: NavItem, pathname: string, search: string): boolean {
  const [itemPath, itemQuery] = item.route.split('?');
  const itemTab = new URLSearchParams(itemQuery ?? '').get('tab');
  if (itemTab !== null) {
    const currentTab = new URLSearchParams(search).get('tab') ?? 'mood';
    return pathname === itemPath && currentTab === itemTab;
  }
  return pathname === itemPath || pathname.startsWith(`${itemPath}/`);
}

/** The manager layout serves the manager view and every "/manager" address. */
export function usesManagerLayout(viewMode: 'user' | 'manager', pathname: string): boolean {
  return viewMode === 'manager' || pathname.startsWith('/manager');
}

export const DESKTOP_BANNER_KEY = 'tessiv.dismissDesktopAppBanner';

export function showsDesktopAppBanner(
  inHost: boolean,
  userAgent: string,
  dismissed: string | null,
): boolean {
  return !inHost && !isPhoneLike(userAgent) && dismissed !== '1';
}
