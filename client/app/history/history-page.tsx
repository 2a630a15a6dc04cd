import { History } from 'lucide-react';

import { HistoryCard } from '@/components/checkin/history-card';
import { Placeholder } from '@/components/checkin/placeholders';
import { useCheckinHistory } from '@/lib/checkin/checkin-hooks';

/** "/history": the user's latest check-ins, newest first. */
export function HistoryPage() {
  const { isLoading, checkins, error, hasPermissionError } = useCheckinHistory();

  return (
    <div className="mx-auto max-w-5xl">
      <header className="mb-8 flex items-center gap-4">
        <div className="flex size-12 items-center justify-center rounded-2xl bg-gradient-to-br from-indigo-500 to-brand text-white shadow-lg shadow-brand/30">
          <History className="size-6" />
        </div>
        <div>
          <h1 className="text-3xl font-extrabold tracking-tight">Historique des check-ins</h1>
          <p className="text-[15px] text-slate-500 dark:text-slate-400">
            Vos {checkins.length} derniers check-ins
          </p>
        </div>
      </header>
      {isLoading ? (
        <div role="status" aria-label="Chargement" className="grid gap-4 md:grid-cols-2">
          {Array.from({ length: 4 }, (_, i) => (
            <Placeholder key={i} className="h-40" />
          ))}
        </div>
      ) : error ? (
        <p
          role="alert"
          className="rounded-3xl border border-red-200 bg-red-50 p-6 text-center font-semibold text-red-600 dark:border-red-500/25 dark:bg-red-500/10 dark:text-red-400"
        >
          {hasPermissionError
            ? "Erreur d'acces aux donnees. Contactez votre administrateur."
            : error.message}
        </p>
      ) : checkins.length === 0 ? (
        <div className="rounded-3xl border border-dashed border-slate-300 bg-white/60 px-8 py-16 text-center dark:border-night-line dark:bg-night-raised/60">
          <p className="text-lg font-bold">Aucun check-in pour le moment.</p>
          <p className="mt-2 text-slate-500 dark:text-slate-400">
            Votre historique apparaitra ici apres votre premier check-in.
          </p>
        </div>
      ) : (
        <div className="grid gap-4 md:grid-cols-2">
          {checkins.map((c) => (
            <HistoryCard key={c.id} checkin={c} />
          ))}
        </div>
      )}
    </div>
  );
}
