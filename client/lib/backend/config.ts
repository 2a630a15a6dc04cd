// Where the backend lives. A build setting; an empty value means the page's own origin,
// which is right when the backend serves the client. Pages served by the desktop host
// come from its own scheme, so they fall back to the local backend.

const FALLBACK_URL = 'http://127.0.0.1:8787';

export function resolveBackendUrl(
  configured: string | undefined = import.meta.env.TESSIV_PUBLIC_BACKEND_URL as string | undefined,
  location: { protocol: string; origin: string } | undefined = globalThis.location,
): string {
  const trimmed = (configured ?? '').trim().replace(/\/+$/, '');
  if (trimmed) return trimmed;
  if (location && (location.protocol === 'http:' || location.protocol === 'https:')) {
    return location.origin;
  }
  return FALLBACK_URL;
}

// Stored media addresses may be relative to the backend ("/v1/gifs/media/…"). They resolve
// against the backend, not the page, since the desktop host serves pages from its own scheme.
export function backendAssetUrl(url: string, backendUrl: string = resolveBackendUrl()): string {
  return url.startsWith('/') && !url.startsWith('//') ? `${backendUrl}${url}` : url;
}

export interface BackendSettings {
  baseUrl: string;
  // Label only: every callable lives in the same place here.
  functionsRegion: string;
}

export function defaultSettings(): BackendSettings {
  return { baseUrl: resolveBackendUrl(), functionsRegion: 'europe-west1' };
}
