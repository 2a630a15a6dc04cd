import { Sparkles } from 'lucide-react';
import { useNavigate } from 'react-router';

import { RingGauge } from '@/components/checkin/ring-gauge';
import { Button } from '@/components/ui/button';
import { cn } from '@/components/ui/cn';
import type { Checkin } from '@/lib/checkin/checkin-service';
import { CATEGORY_KEYS, type CategoryKey } from '@/lib/checkin/dimensions';
import {
  barColor,
  currentAndDelta,
  dimensionCards,
  dimensionSeries,
  formatMoodValue,
  globalWeeklySeries,
} from '@/lib/dashboard/mood-series';

import { MoodCurve } from './mood-curve';

export const DIMENSION_DISPLAY: Record<CategoryKey, { label: string; color: string }> = {
  charge: { label: 'Charge', color: '#F97316' },
  collaboration: { label: 'Collaboration', color: '#10B981' },
  management: { label: 'Management', color: '#8B5CF6' },
  engagement: { label: 'Engagement', color: '#EC4899' },
  clarteAutonomie: { label: 'Clarte', color: '#3B82F6' },
};
const GLOBAL_COLOR = '#6366F1';

const ABSENCE_GAUGE = {
  on_leave: { color: '#F59E0B', symbol: '☀', centre: 'En congé', chip: 'En congé cette semaine' },
  sick: { color: '#22C55E', symbol: '♡', centre: 'En arrêt', chip: 'En arrêt cette semaine' },
} as const;

const CARD =
  'rounded-[28px] border border-slate-200 bg-white p-6 shadow-sm dark:border-night-line dark:bg-night-raised';

interface MoodOverviewProps {
  /** The 52 latest check-ins, for the global curve. */
  yearCheckins: readonly Checkin[];
  /** The 24 latest check-ins, for the gauge's look, dimensions and their cards. */
  recentCheckins: readonly Checkin[];
  selected: CategoryKey | null;
  onSelect: (key: CategoryKey | null) => void;
  showCheckinButton: boolean;
}

function DeltaChip({ delta }: { delta: number | null }) {
  if (delta !== null && delta > 0) {
    return (
      <span className="rounded-full bg-emerald-100 px-3 py-1 text-sm font-bold text-emerald-700 dark:bg-emerald-500/15 dark:text-emerald-300">
        ↗ +{delta.toFixed(1)} vs sem. dernière
      </span>
    );
  }
  if (delta !== null && delta < 0) {
    return (
      <span className="rounded-full bg-red-100 px-3 py-1 text-sm font-bold text-red-700 dark:bg-red-500/15 dark:text-red-300">
        ↘ {delta.toFixed(1)} vs sem. dernière
      </span>
    );
  }
  return (
    <span className="rounded-full bg-slate-100 px-3 py-1 text-sm font-bold text-slate-600 dark:bg-white/10 dark:text-slate-300">
      = stable vs sem. dernière
    </span>
  );
}

export function MoodOverview({
  yearCheckins,
  recentCheckins,
  selected,
  onSelect,
  showCheckinButton,
}: MoodOverviewProps) {
  const navigate = useNavigate();
  const global = globalWeeklySeries(yearCheckins);
  const { current, delta } = currentAndDelta(global);
  const color = selected ? DIMENSION_DISPLAY[selected].color : GLOBAL_COLOR;
  const latest = recentCheckins[0];
  const absence =
    latest && (latest.status === 'on_leave' || latest.status === 'sick')
      ? ABSENCE_GAUGE[latest.status]
      : null;
  const series = selected ? dimensionSeries(recentCheckins, selected) : global;
  const cards = dimensionCards(recentCheckins);

  return (
    <div className="flex flex-col gap-5">
      {/* Sized by its own width: beside the shell's panels the curve needs the full row. */}
      <section className={cn(CARD, '@container')}>
        <div className="flex flex-wrap gap-2">
          <Chip active={selected === null} color={GLOBAL_COLOR} onClick={() => onSelect(null)}>
            Global
          </Chip>
          {CATEGORY_KEYS.map((key) => (
            <Chip
              key={key}
              active={selected === key}
              color={DIMENSION_DISPLAY[key].color}
              onClick={() => onSelect(selected === key ? null : key)}
            >
              {DIMENSION_DISPLAY[key].label}
            </Chip>
          ))}
        </div>
        <div className="mt-6 grid items-center gap-6 @4xl:grid-cols-[240px_1fr]">
          <div className="flex flex-wrap items-center justify-center gap-x-8 gap-y-4 @4xl:flex-col">
            <RingGauge
              fraction={(current ?? 0) / 5}
              color={absence?.color ?? color}
              radius={52}
              strokeWidth={12}
            >
              {absence ? (
                <>
                  <span className="text-3xl" style={{ color: absence.color }}>
                    {absence.symbol}
                  </span>
                  <span className="text-xs font-bold" style={{ color: absence.color }}>
                    {absence.centre}
                  </span>
                </>
              ) : (
                <>
                  <span className="text-3xl font-extrabold tabular-nums">
                    {current === null ? '—' : formatMoodValue(current)}
                  </span>
                  <span className="text-xs font-semibold text-slate-400">sur 5</span>
                </>
              )}
            </RingGauge>
            {absence ? (
              <span
                className="rounded-full px-3 py-1 text-sm font-bold"
                style={{ color: absence.color, backgroundColor: `${absence.color}1F` }}
              >
                {absence.symbol} {absence.chip}
              </span>
            ) : (
              <DeltaChip delta={delta} />
            )}
            {showCheckinButton && (
              <Button onClick={() => navigate('/checkin')}>
                <Sparkles className="size-4" /> Donne ton mood
              </Button>
            )}
          </div>
          <div className="min-w-0 rounded-2xl bg-slate-50/80 p-4 dark:bg-white/[0.02]">
            <MoodCurve points={series} color={color} />
          </div>
        </div>
      </section>
      {cards.length > 0 && (
        <div className="grid grid-cols-2 gap-3 md:grid-cols-5">
          {cards.map((card) => {
            const display = DIMENSION_DISPLAY[card.key];
            const isSelected = selected === card.key;
            return (
              <button
                key={card.key}
                type="button"
                aria-pressed={isSelected}
                onClick={() => onSelect(isSelected ? null : card.key)}
                className={cn(
                  CARD,
                  'p-4 text-left transition hover:-translate-y-0.5 hover:shadow-md',
                )}
                style={isSelected ? { borderColor: display.color } : undefined}
              >
                <span
                  className="text-sm font-bold"
                  style={isSelected ? { color: display.color } : undefined}
                >
                  {display.label}
                </span>
                <span className="mt-1 block text-2xl font-extrabold tabular-nums">
                  {card.value}
                  <span className="text-sm font-semibold text-slate-400">/5</span>
                </span>
                {card.bars.length > 0 && (
                  <span className="mt-3 flex h-8 items-end gap-1">
                    {card.bars.map((value, i) => (
                      <span
                        key={i}
                        className={cn(
                          'flex-1 rounded-sm',
                          value === null && 'bg-slate-300 dark:bg-white/15',
                        )}
                        style={{
                          height: `${Math.max(12, ((value ?? 0) / 5) * 100)}%`,
                          backgroundColor: value === null ? undefined : barColor(value),
                          opacity: i === card.bars.length - 1 ? 1 : 0.4,
                        }}
                      />
                    ))}
                  </span>
                )}
              </button>
            );
          })}
        </div>
      )}
    </div>
  );
}

function Chip({
  active,
  color,
  onClick,
  children,
}: {
  active: boolean;
  color: string;
  onClick: () => void;
  children: React.ReactNode;
}) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={cn(
        'rounded-full border px-4 py-1.5 text-sm font-semibold transition',
        active
          ? 'text-white shadow-sm'
          : 'border-slate-200 text-slate-600 hover:bg-slate-50 dark:border-night-line dark:text-slate-300 dark:hover:bg-white/5',
      )}
      style={active ? { backgroundColor: color, borderColor: color } : undefined}
    >
      {children}
    </button>
  );
}
