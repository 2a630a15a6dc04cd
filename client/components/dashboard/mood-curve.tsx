import { useId } from 'react';

import {
  axisLabel,
  axisLabelIndices,
  CURVE_BOTTOM,
  CURVE_HEIGHT,
  CURVE_WIDTH,
  curvePath,
  curveX,
  curveY,
  formatMoodValue,
  type MoodPoint,
} from '@/lib/dashboard/mood-series';

const ABSENCE_LOOK = {
  on_leave: { color: '#F59E0B', label: '☀' },
  sick: { color: '#22C55E', label: '♡' },
} as const;

/** The weekly mood curve: guides at 1 to 5, a smooth line over a fading area, labelled dots. */
export function MoodCurve({ points, color }: { points: readonly MoodPoint[]; color: string }) {
  const gradientId = useId();
  const drawn = points.filter((p): p is MoodPoint & { average: number } => p.average !== null);
  if (drawn.length < 2) {
    return (
      <p className="flex h-[220px] items-center justify-center text-sm text-slate-400">
        Pas assez de donnees pour le graphique
      </p>
    );
  }
  const n = drawn.length;
  const xy = drawn.map((p, i) => ({ x: curveX(i, n), y: curveY(p.average) }));
  const line = curvePath(xy);
  const area = `${line} L ${xy[n - 1].x} ${CURVE_BOTTOM} L ${xy[0].x} ${CURVE_BOTTOM} Z`;
  const labelled = new Set(axisLabelIndices(n));

  return (
    <svg
      viewBox={`0 0 ${CURVE_WIDTH} ${CURVE_HEIGHT}`}
      className="h-auto w-full overflow-visible"
      role="img"
      aria-label="Courbe de mood"
    >
      <defs>
        <linearGradient id={gradientId} x1="0" y1="0" x2="0" y2="1">
          <stop offset="0%" stopColor={color} stopOpacity={0.3} />
          <stop offset="100%" stopColor={color} stopOpacity={0} />
        </linearGradient>
      </defs>
      {[1, 2, 3, 4, 5].map((v) => (
        <g key={v}>
          <line
            x1={30}
            x2={784}
            y1={curveY(v)}
            y2={curveY(v)}
            className="stroke-slate-200 dark:stroke-white/[0.07]"
            strokeDasharray="4 6"
          />
          <text
            x={12}
            y={curveY(v) + 4}
            className="fill-slate-400 text-[11px] font-semibold dark:fill-slate-500"
          >
            {v}
          </text>
        </g>
      ))}
      <path d={area} fill={`url(#${gradientId})`} />
      <path d={line} fill="none" stroke={color} strokeWidth={3} strokeLinecap="round" />
      {drawn.map((p, i) => {
        const { x, y } = xy[i];
        const absence =
          p.status === 'on_leave' || p.status === 'sick' ? ABSENCE_LOOK[p.status] : null;
        const last = i === n - 1;
        const labelY = y < 48 ? y + 20 : y - 14;
        return (
          <g key={p.week} data-testid="curve-point">
            <g opacity={absence ? 0.5 : 1}>
              <circle
                cx={x}
                cy={y}
                r={last ? 7 : 5}
                fill={absence?.color ?? color}
                stroke={last ? 'white' : 'none'}
                strokeWidth={last ? 3 : 0}
              />
              <text
                x={x}
                y={labelY}
                textAnchor="middle"
                className="text-[12px] font-bold"
                fill={absence?.color ?? color}
              >
                {absence ? absence.label : formatMoodValue(p.average)}
              </text>
            </g>
            {labelled.has(i) && (
              <text
                x={x}
                y={214}
                textAnchor="middle"
                className="fill-slate-400 text-[11px] font-medium dark:fill-slate-500"
              >
                {axisLabel(p.week)}
              </text>
            )}
          </g>
        );
      })}
    </svg>
  );
}
