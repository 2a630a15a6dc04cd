import { Link, useLocation } from 'react-router';

import { cn } from '@/components/ui/cn';
import { profileInitials } from '@/lib/account/account';
import { useRequiredAuth } from '@/lib/auth/auth-provider';
import { useOrg } from '@/lib/org/org-provider';
import { useViewMode } from '@/lib/org/view-mode';
import { markFeatureSeen } from '@/lib/users/user-service';

import { isNavItemActive, type NavItem, navItemsFor, SIDEBAR_WIDTH } from './layout-rules';
import { Tip } from './tip';

export function Sidebar({
  featuresMarked,
  onFeatureMarked,
}: {
  featuresMarked: ReadonlySet<string>;
  onFeatureMarked: (key: string) => void;
}) {
  const { user, orgId, uid } = useRequiredAuth();
  const { org } = useOrg();
  const { viewMode, canAccessManagerMode, toggleViewMode } = useViewMode();
  const { pathname, search } = useLocation();
  const orgName = org?.name || 'Tessiv';
  const items = navItemsFor(viewMode, user.role);

  const showsDot = (item: NavItem) =>
    !!item.featureKey &&
    user.featuresSeen?.[item.featureKey] !== true &&
    !featuresMarked.has(item.featureKey);

  const onItemClick = (item: NavItem) => {
    if (!item.featureKey || !showsDot(item)) return;
    onFeatureMarked(item.featureKey);
    markFeatureSeen(orgId, uid, item.featureKey).catch((error) =>
      console.error('[Sidebar] markFeatureSeen failed:', error),
    );
  };

  return (
    <nav
      aria-label="Navigation principale"
      style={{ width: SIDEBAR_WIDTH }}
      className="fixed inset-y-0 left-0 z-40 flex flex-col items-center border-r border-slate-200 bg-white py-4 dark:border-night-line dark:bg-night-raised"
    >
      <Tip label={orgName}>
        <Link
          to={viewMode === 'manager' ? '/manager/live' : '/dashboard'}
          aria-label={orgName}
          className="flex size-11 items-center justify-center overflow-hidden rounded-2xl bg-gradient-to-br from-brand to-accent text-lg font-extrabold text-white shadow-md shadow-brand/30"
        >
          {org?.logoUrl ? (
            <img src={org.logoUrl} alt="" className="size-full object-cover" />
          ) : (
            orgName.charAt(0).toUpperCase()
          )}
        </Link>
      </Tip>

      <ul className="mt-6 flex flex-1 flex-col items-center gap-1.5">
        {items.map((item) => {
          const active = isNavItemActive(item, pathname, search);
          const Icon = item.icon;
          return (
            <li key={item.route} className="relative">
              {active && (
                <span
                  aria-hidden
                  className="absolute top-2 -left-[4px] h-9 w-1 rounded-r-full bg-brand"
                />
              )}
              <Link
                to={item.route}
                onClick={() => onItemClick(item)}
                aria-current={active ? 'page' : undefined}
                className={cn(
                  'relative flex w-16 flex-col items-center gap-1 rounded-xl py-2 text-[10px] font-semibold transition',
                  active
                    ? 'bg-brand/10 text-brand dark:bg-brand/15 dark:text-violet-300'
                    : 'text-slate-500 hover:bg-slate-100 hover:text-slate-900 dark:text-slate-400 dark:hover:bg-white/5 dark:hover:text-white',
                )}
              >
                <Icon className="size-5" />
                <span className="max-w-full truncate">{item.label}</span>
                {showsDot(item) && (
                  <span
                    aria-label="Nouveau"
                    className="absolute top-1.5 right-2.5 size-2 animate-pulse rounded-full bg-pink-500 ring-2 ring-white dark:ring-night-raised"
                  />
                )}
              </Link>
            </li>
          );
        })}
      </ul>

      <div className="flex flex-col items-center gap-3">
        {canAccessManagerMode && (
          <Tip label={viewMode === 'manager' ? 'Retour collaborateur' : 'Espace manager'}>
            <button
              type="button"
              onClick={toggleViewMode}
              className="w-14 rounded-xl border border-slate-200 py-1.5 text-[11px] font-bold text-slate-600 transition hover:border-brand hover:text-brand dark:border-night-line dark:text-slate-300 dark:hover:border-brand dark:hover:text-violet-300"
            >
              {viewMode === 'manager' ? 'Collab' : 'Manager'}
            </button>
          </Tip>
        )}
        <Tip label={user.pseudo || user.displayName || 'Mon compte'}>
          <Link
            to="/account"
            aria-label="Mon compte"
            className="flex size-10 items-center justify-center overflow-hidden rounded-full bg-gradient-to-br from-brand/90 to-accent/80 text-xs font-bold text-white ring-2 ring-transparent transition hover:ring-brand"
          >
            {user.photoURL ? (
              <img src={user.photoURL} alt="" className="size-full object-cover" />
            ) : (
              profileInitials(user.pseudo, user.displayName)
            )}
          </Link>
        </Tip>
      </div>
    </nav>
  );
}
