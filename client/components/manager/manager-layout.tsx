import { useEffect } from 'react';
import { Outlet, useLocation, useNavigate } from 'react-router';

import { DesktopAppBanner } from '@/components/shell/desktop-app-banner';
import { TopBar } from '@/components/shell/top-bar';
import {
  ActionsStateProvider,
  KpiBibliProvider,
  ManagerScopeProvider,
  useKpiBibli,
} from '@/lib/manager/manager-state';
import { useViewMode } from '@/lib/org/view-mode';

import { ActionsMenu } from './actions-menu';
import { KpiLibraryPanel } from './kpi-library';
import { ScopeSelector } from './scope-selector';

/**
 * Every "/manager" page: the access guard, the left panel (the scope, the
 * actions menu, or nothing for the organisation-wide reports), the shell's top
 * bar above the page and the KPI library on the right.
 */
export function ManagerLayout({ left, panelWidth }: { left: number; panelWidth: number }) {
  const { canAccessManagerMode } = useViewMode();
  const navigate = useNavigate();

  useEffect(() => {
    if (!canAccessManagerMode) navigate('/dashboard', { replace: true });
  }, [canAccessManagerMode, navigate]);

  if (!canAccessManagerMode) return null;
  return (
    <ManagerScopeProvider>
      <KpiBibliProvider>
        <ActionsStateProvider>
          <ManagerColumns left={left} panelWidth={panelWidth} />
        </ActionsStateProvider>
      </KpiBibliProvider>
    </ManagerScopeProvider>
  );
}

function ManagerColumns({ left, panelWidth }: { left: number; panelWidth: number }) {
  const { pathname } = useLocation();
  const { isOpen } = useKpiBibli();
  const hasPanel = pathname !== '/manager/rapports';
  return (
    <>
      {hasPanel && (
        <aside
          aria-label="Espace manager"
          style={{ left, width: panelWidth }}
          className="fixed inset-y-0 z-20 flex flex-col border-r border-slate-200 bg-white dark:border-night-line dark:bg-night-raised"
        >
          {pathname === '/manager/actions' ? <ActionsMenu /> : <ScopeSelector />}
        </aside>
      )}
      <div
        style={{
          marginLeft: hasPanel ? left + panelWidth : left,
          marginRight: isOpen ? panelWidth : 0,
        }}
        className="min-h-screen transition-[margin] duration-300"
      >
        <DesktopAppBanner />
        <TopBar />
        <main className="mx-auto max-w-[1200px] px-8 py-8">
          <Outlet />
        </main>
      </div>
      <KpiLibraryPanel width={panelWidth} />
    </>
  );
}
