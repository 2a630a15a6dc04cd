import { routeOfDocument } from '../routes';

/**
 * Every static document names the route it was built for. When a server
 * answered with another route's document (the host's fallback to the start
 * page, or "/manager%2Flive" decoded to "manager/live.html"), the address is
 * corrected to that route first, so the router shows what the document is for.
 * The not-found document ("*") keeps the address the visitor typed.
 */
export function alignLocationWithDocument(doc: Document = document, win: Window = window): void {
  const route = routeOfDocument(doc);
  if (!route || route === '*') return;
  const current = win.location.pathname.replace(/\/+$/, '') || '/';
  if (current === route) return;
  win.history.replaceState(win.history.state, '', route + win.location.search + win.location.hash);
}
