import { CalendarX2 } from 'lucide-react';

import { Dialog } from '@/components/ui/dialog';

import { weekRangeLabel } from './week-range';

/**
 * The week agenda's frame. Its items (events, live games, duels) come with
 * those features; until then the week is honestly empty.
 */
export function WeekAgendaDialog({
  open,
  onOpenChange,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
}) {
  return (
    <Dialog
      open={open}
      onOpenChange={onOpenChange}
      title={`Cette semaine · ${weekRangeLabel(new Date())}`}
      className="max-w-2xl"
    >
      <div className="flex flex-col items-center rounded-2xl border border-dashed border-slate-200 px-6 py-12 text-center dark:border-night-line">
        <span className="flex size-12 items-center justify-center rounded-2xl bg-slate-100 text-slate-400 dark:bg-white/5">
          <CalendarX2 className="size-6" />
        </span>
        <p className="mt-4 font-bold">Rien de prévu</p>
        <p className="mt-1 text-sm text-slate-500 dark:text-slate-400">
          Aucun événement, jeu ou défi sur cette période
        </p>
      </div>
    </Dialog>
  );
}
