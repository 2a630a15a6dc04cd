/**
 * The in-app route a desktop link opens, or null when the link is not ours.
 * tessiv://manager/live → "/manager/live"; the host part is the first route
 * segment, so runs of slashes between host and path collapse into one.
 */
export function linkToRoute(link: string): string | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  if (url.protocol !== 'tessiv:') return null;
  const path = `/${url.host}${url.pathname}`.replace(/\/{2,}/g, '/');
  return path + url.search + url.hash;
}

/** The desktop link of a page: route without its leading slash, then query and fragment. */
export function desktopLinkFor(
  location: Pick<Location, 'pathname' | 'search' | 'hash'>,
  scheme = 'tessiv',
): string {
  return `${scheme}://${location.pathname.replace(/^\/+/, '')}${location.search}${location.hash}`;
}

/** The link the "/open" page hands to the installed application. */
export function openPageLink(pathParam: string | null, hostname: string): string {
  const path = (pathParam ?? 'notifications')
    .replace(/^[a-z][a-z0-9+.-]*:\/\//i, '')
    .replace(/^\/+/, '');
  const scheme = hostname.includes('staging') ? 'tessiv-staging' : 'tessiv';
  return `${scheme}://${path}`;
}
