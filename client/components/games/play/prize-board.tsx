import type { PrizeBoard as Board } from '@/lib/games/play/questions';

/** "Gains du podium": what the first three would win with the players now in the lobby. */
export function PrizeBoard({ board }: { board: Board }) {
  return (
    <div className="rounded-2xl bg-slate-50 p-5 dark:bg-white/5">
      <h3 className="text-sm font-extrabold">Gains du podium</h3>
      <ul className="mt-3 flex flex-col gap-2.5">
        {board.bars.map((bar) => (
          <li key={bar.label} className="flex items-center gap-3 text-sm">
            <span className="w-8 font-extrabold" style={{ color: bar.color }}>
              {bar.label}
            </span>
            <span className="h-3 flex-1 overflow-hidden rounded-full bg-slate-200 dark:bg-white/10">
              <span
                className="block h-full rounded-full transition-[width] duration-500"
                style={{ width: `${bar.widthPercent}%`, backgroundColor: bar.color }}
              />
            </span>
            <span className="w-16 text-right font-bold tabular-nums">{bar.amountText}</span>
          </li>
        ))}
      </ul>
      <p className="mt-3 text-xs text-slate-500 dark:text-slate-400">{board.footer}</p>
    </div>
  );
}
