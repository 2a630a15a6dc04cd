import type { ReactNode } from 'react';

import { UserNamesProvider } from '@/lib/org/members-hooks';
import { UnseenCommentsProvider } from '@/lib/wall/unseen-comments';
import { WallDirectoryProvider } from '@/lib/wall/wall-directory';

/** What the wall panel and the page "/zeziziza" share, loaded once for both. */
export function WallProviders({ children }: { children: ReactNode }) {
  return (
    <UserNamesProvider>
      <WallDirectoryProvider>
        <UnseenCommentsProvider>{children}</UnseenCommentsProvider>
      </WallDirectoryProvider>
    </UserNamesProvider>
  );
}
