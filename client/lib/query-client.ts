import { QueryClient } from '@tanstack/react-query';

/** The cache the pages share: data stays fresh for a minute, focus never refetches. */
export function createQueryClient(): QueryClient {
  return new QueryClient({
    defaultOptions: {
      queries: { staleTime: 60_000, refetchOnWindowFocus: false },
    },
  });
}
