import { Tooltip } from 'radix-ui';
import { useCallback, useState } from 'react';
import { Outlet, useLocation } from 'react-router';

import { CelebrationHost } from '@/components/celebration/celebration-overlay';
import { SignedInGate } from '@/app/signed-in/gate';
import { ManagerLayout } from '@/components/manager/manager-layout';
import { WallProviders } from '@/components/wall/wall-providers';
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
        <ManagerLayout left={SIDEBAR_WIDTH} panelWidth={wallWidth + HANDLE_WIDTH} />
      </div>
    );
  }

  return (
    <WallProviders>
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
            trailing={
              <RightPanelToggle open={rightOpen} onToggle={() => setRightOpen((o) => !o)} />
            }
          />
          <main className="mx-auto max-w-[1200px] px-8 py-8">
            <Outlet />
          </main>
        </div>
        <RightPanel open={rightOpen} />
        <CelebrationHost />
      </div>
    </WallProviders>
  );
}
