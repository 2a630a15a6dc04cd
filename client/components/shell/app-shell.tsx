import { Briefcase } from 'lucide-react';
import { Tooltip } from 'radix-ui';
import { useCallback, useState } from 'react';
import { Outlet, useLocation } from 'react-router';

import { CelebrationHost } from '@/components/celebration/celebration-overlay';
import { SignedInGate } from '@/app/signed-in/gate';
import { useOrg } from '@/lib/org/org-provider';
import { useViewMode } from '@/lib/org/view-mode';

import { DesktopAppBanner } from './desktop-app-banner';
import {
  HANDLE_WIDTH,
  RIGHT_PANEL_WIDTH,
  SIDEBAR_WIDTH,
  usesManagerLayout,
  WALL_WIDTH_INITIAL,
} from './layout-rules';
import { RightPanel, RightPanelToggle } from './right-panel';
import { Sidebar } from './sidebar';
import { TopBar } from './top-bar';
import { WallPanelSlot, WallResizeHandle } from './wall-panel';

/** The signed-in route group's layout: the gate, then the shell around every page. */
export function AppShellArea() {
  return (
    <SignedInGate>
      <Tooltip.Provider>
        <AppShell />
      </Tooltip.Provider>
    </SignedInGate>
  );
}

/**
 * Mounted once for the signed-in area, so the wall width, the right panel and
 * the features marked survive page changes (but not a restart).
 */
function AppShell() {
  const { viewMode } = useViewMode();
  const { pathname } = useLocation();
  const [wallWidth, setWallWidth] = useState(WALL_WIDTH_INITIAL);
  const [rightOpen, setRightOpen] = useState(false);
  const [featuresMarked, setFeaturesMarked] = useState<ReadonlySet<string>>(new Set());
  const markFeature = useCallback(
    (key: string) => setFeaturesMarked((s) => new Set(s).add(key)),
    [],
  );
  const mainLeft = SIDEBAR_WIDTH + wallWidth + HANDLE_WIDTH;

  if (usesManagerLayout(viewMode, pathname)) {
    return (
      <div className="min-h-screen min-w-[1000px]">
        <Sidebar featuresMarked={featuresMarked} onFeatureMarked={markFeature} />
        <ManagerSideSlot width={wallWidth} />
        <div style={{ marginLeft: mainLeft }} className="min-h-screen">
          <DesktopAppBanner />
          <TopBar />
          <main className="mx-auto max-w-[1200px] px-8 py-8">
            <Outlet />
          </main>
        </div>
      </div>
    );
  }

  return (
    <div className="min-h-screen min-w-[1000px]">
      <Sidebar featuresMarked={featuresMarked} onFeatureMarked={markFeature} />
      <WallPanelSlot width={wallWidth} />
      <WallResizeHandle width={wallWidth} onResize={setWallWidth} />
      <div
        style={{ marginLeft: mainLeft, marginRight: rightOpen ? RIGHT_PANEL_WIDTH : 0 }}
        className="min-h-screen transition-[margin] duration-300"
      >
        <DesktopAppBanner />
        <TopBar
          trailing={<RightPanelToggle open={rightOpen} onToggle={() => setRightOpen((o) => !o)} />}
        />
        <main className="mx-auto max-w-[1200px] px-8 py-8">
          <Outlet />
        </main>
      </div>
      <RightPanel open={rightOpen} />
      <CelebrationHost />
    </div>
  );
}

/** Where the manager space's own left panel goes; a quiet frame until it arrives. */
function ManagerSideSlot({ width }: { width: number }) {
  const { org } = useOrg();
  return (
    <aside
      aria-label="Espace manager"
      style={{ left: SIDEBAR_WIDTH, width: width + HANDLE_WIDTH }}
      className="fixed inset-y-0 z-20 flex flex-col border-r border-slate-200 bg-white/70 dark:border-night-line dark:bg-night-raised/60"
    >
      <div className="flex h-20 items-center gap-3 border-b border-slate-200 px-5 dark:border-night-line">
        <span className="flex size-9 items-center justify-center rounded-xl bg-brand/10 text-brand">
          <Briefcase className="size-5" />
        </span>
        <div className="leading-tight">
          <p className="font-bold">Espace manager</p>
          <p className="text-xs text-slate-500 dark:text-slate-400">{org?.name ?? 'Tessiv'}</p>
        </div>
      </div>
      <p className="px-5 py-6 text-xs leading-relaxed text-slate-500 dark:text-slate-400">
        Les statistiques de vos équipes sont anonymisées et mises à jour chaque semaine.
      </p>
    </aside>
  );
}
