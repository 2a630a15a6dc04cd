import { Gift as GiftIcon } from 'lucide-react';
import { useState } from 'react';

import { Button } from '@/components/ui/button';
import { type CardContext, GiftCard, WallPostCard } from '@/components/wall/wall-cards';
import { WallProviders } from '@/components/wall/wall-providers';
import { SendGiftDialog } from '@/components/zidaz';
import { useAuth } from '@/lib/auth/auth-provider';
import { useUserNames } from '@/lib/org/members-hooks';
import { useReactionToggle } from '@/lib/wall/use-reaction-toggle';
import { type WallItem, useZeziziza } from '@/lib/wall/use-zeziziza';
import { itemPath } from '@/lib/wall/wall-feed';

export function ZezizizaPage() {
  return (
    <WallProviders>
      <Zeziziza />
    </WallProviders>
  );
}

function Zeziziza() {
  const { orgId, uid } = useAuth();
  const names = useUserNames();
  const feed = useZeziziza();
  const reactions = useReactionToggle(uid, '[useReactions]');
  const [sending, setSending] = useState(false);

  const ctxFor = (item: WallItem): CardContext => ({
    uid: uid ?? '',
    orgId: orgId ?? '',
    names,
    onReact: (emoji) => orgId && reactions.toggle(itemPath(orgId, item), item.data, emoji),
  });

  return (
    <div className="mx-auto max-w-2xl">
      <div className="mb-6 flex flex-wrap items-end justify-between gap-4">
        <div>
          <h1 className="text-3xl font-extrabold tracking-tight">Zeziziza</h1>
          <p className="text-slate-500 dark:text-slate-400">Le mur de la generosite</p>
        </div>
        <Button onClick={() => setSending(true)}>
          <GiftIcon className="size-4" /> Envoyer un gift
        </Button>
      </div>
      {feed.error && (
        <p className="mb-4 rounded-xl bg-red-50 px-4 py-3 text-sm font-semibold text-red-700 dark:bg-red-500/10 dark:text-red-300">
          Erreur lors du chargement du Zeziziza. Veuillez recharger la page.
        </p>
      )}
      {feed.isLoading ? (
        <div className="space-y-4" aria-busy>
          {[0, 1, 2].map((i) => (
            <div
              key={i}
              className="h-36 animate-pulse rounded-2xl bg-slate-200/70 dark:bg-night-raised"
            />
          ))}
        </div>
      ) : feed.items.length === 0 ? (
        <div className="rounded-3xl border border-dashed border-slate-300 px-8 py-16 text-center dark:border-night-line">
          <p className="text-4xl">🌱</p>
          <p className="mt-3 text-lg font-bold">Le Zeziziza est vide</p>
          <p className="mx-auto mt-1 max-w-sm text-sm text-slate-500 dark:text-slate-400">
            Soyez le premier a envoyer un gift ou publier un message pour animer le mur de la
            generosite !
          </p>
        </div>
      ) : (
        <div className="space-y-4" data-testid="zeziziza-list">
          {feed.items.map((item) => {
            const data = orgId ? reactions.view(itemPath(orgId, item), item.data) : item.data;
            return item.itemType === 'gift' ? (
              <GiftCard
                key={`g-${item.data.id}`}
                gift={data as typeof item.data}
                ctx={ctxFor(item)}
              />
            ) : (
              <WallPostCard
                key={`p-${item.data.id}`}
                post={data as typeof item.data}
                ctx={ctxFor(item)}
              />
            );
          })}
          {feed.hasMore && (
            <div className="flex justify-center pt-2">
              <Button variant="secondary" onClick={feed.loadMore}>
                Charger plus
              </Button>
            </div>
          )}
        </div>
      )}
      <SendGiftDialog open={sending} onOpenChange={setSending} />
    </div>
  );
}
