// The GIF picker's two questions (trending, and a search with a French
// language hint), asked of the GIF service whose base address is a build
// setting; by default the backend answers them from GIFs it ships.
import { resolveBackendUrl } from '../backend/config';

export interface GifResult {
  id: string;
  title: string;
  previewUrl: string; // small, fixed width
  url: string; // the GIF itself, as posted
}

export const GIF_RESULT_COUNT = 20;

export function gifBaseUrl(
  configured: string | undefined = import.meta.env.TESSIV_PUBLIC_GIF_BASE_URL,
): string {
  const trimmed = (configured ?? '').trim().replace(/\/+$/, '');
  return trimmed || `${resolveBackendUrl()}/v1/gifs`;
}

interface WireGif {
  id?: unknown;
  title?: unknown;
  preview?: unknown;
  url?: unknown;
}

function parse(body: unknown, base: string): GifResult[] {
  const list = (body as { data?: unknown } | null)?.data;
  if (!Array.isArray(list)) throw new Error('Unexpected GIF service answer');
  return (list as WireGif[]).flatMap((g) =>
    typeof g.id === 'string' && typeof g.preview === 'string' && typeof g.url === 'string'
      ? [
          {
            id: g.id,
            title: typeof g.title === 'string' ? g.title : '',
            previewUrl: new URL(g.preview, `${base}/`).toString(),
            url: new URL(g.url, `${base}/`).toString(),
          },
        ]
      : [],
  );
}

/** Trending GIFs for an empty query, else a search; 20 results either way. */
export async function findGifs(
  searchText: string,
  { base = gifBaseUrl(), signal }: { base?: string; signal?: AbortSignal } = {},
): Promise<GifResult[]> {
  const q = searchText.trim();
  const params = new URLSearchParams({ limit: String(GIF_RESULT_COUNT) });
  if (q) {
    params.set('q', q);
    params.set('lang', 'fr');
  }
  const response = await fetch(`${base}/${q ? 'search' : 'trending'}?${params}`, { signal });
  if (!response.ok) throw new Error(`GIF service answered ${response.status}`);
  return parse(await response.json(), base);
}
