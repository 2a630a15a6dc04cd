// The route table as plain data: the router and the build (one HTML document
// per route) both read it, so the two cannot drift apart.
export type RouteArea = 'root' | 'sign-in' | 'signed-in' | 'manager';

export interface RouteEntry {
  path: string;
  area: RouteArea;
}

export const ROUTES: readonly RouteEntry[] = [
  { path: '/', area: 'root' },
  { path: '/login', area: 'sign-in' },
  { path: '/forgot-password', area: 'sign-in' },
  { path: '/open', area: 'root' },
  { path: '/report', area: 'root' },
  { path: '/dashboard', area: 'signed-in' },
  { path: '/checkin', area: 'signed-in' },
  { path: '/history', area: 'signed-in' },
  { path: '/pulse', area: 'signed-in' },
  { path: '/zeziziza', area: 'signed-in' },
  { path: '/notifications', area: 'signed-in' },
  { path: '/account', area: 'signed-in' },
  { path: '/wallet', area: 'signed-in' },
  { path: '/teamgift', area: 'signed-in' },
  { path: '/create-teamgift', area: 'signed-in' },
  { path: '/event', area: 'signed-in' },
  { path: '/create-event', area: 'signed-in' },
  { path: '/create-challenge', area: 'signed-in' },
  { path: '/game', area: 'signed-in' },
  { path: '/game/play', area: 'signed-in' },
  { path: '/pronos/competition', area: 'signed-in' },
  { path: '/concours/vote', area: 'signed-in' },
  { path: '/concours/detail', area: 'signed-in' },
  { path: '/manager', area: 'manager' },
  { path: '/manager/live', area: 'manager' },
  { path: '/manager/team-details', area: 'manager' },
  { path: '/manager/tendances', area: 'manager' },
  { path: '/manager/insights', area: 'manager' },
  { path: '/manager/actions', area: 'manager' },
  { path: '/manager/ai', area: 'manager' },
  { path: '/manager/rapports', area: 'manager' },
];

// The route a static document was built for; "*" marks the not-found document.
export function routeOfDocument(doc: Document): string | null {
  return doc.querySelector('meta[name="app-route"]')?.getAttribute('content') ?? null;
}
