export interface ResultCardContent {
  symbol: string;
  title: string;
  subtitle: string;
  color: string;
}

/** The player's outcome of a question, shown during its reveal. */
export function ResultCard({ symbol, title, subtitle, color }: ResultCardContent) {
  return (
    <div
      role="status"
      className="flex animate-slide-up items-center gap-4 rounded-2xl border-2 px-5 py-4"
      style={{ borderColor: color, backgroundColor: `${color}14` }}
    >
      <span
        className="flex size-12 shrink-0 items-center justify-center rounded-full text-xl font-extrabold text-white"
        style={{ backgroundColor: color }}
      >
        {symbol}
      </span>
      <div>
        <p className="text-xl font-extrabold" style={{ color }}>
          {title}
        </p>
        <p className="text-sm text-slate-500 dark:text-slate-400">{subtitle}</p>
      </div>
    </div>
  );
}
