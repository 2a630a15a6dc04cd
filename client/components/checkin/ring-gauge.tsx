import { type ReactNode, useEffect, useId, useState } from 'react';

interface RingGaugeProps {
  /** Filled part of the circle, 0 to 1. */
  fraction: number;
  color: string;
  /** When given, the ring fades from `color` to this colour. */
  colorEnd?: string;
  radius: number;
  strokeWidth: number;
  /** Time the ring takes to fill from empty when it first appears. */
  animateMs?: number;
  children?: ReactNode;
  className?: string;
}

/** A circular gauge filled clockwise from the top, with its content in the centre. */
export function RingGauge({
  fraction,
  color,
  colorEnd,
  radius,
  strokeWidth,
  animateMs = 0,
  children,
  className,
}: RingGaugeProps) {
  const gradientId = useId();
  const size = 2 * radius + strokeWidth;
  const circumference = 2 * Math.PI * radius;
  const target = Math.min(1, Math.max(0, Number.isFinite(fraction) ? fraction : 0));
  const [shown, setShown] = useState(animateMs > 0 ? 0 : target);

  useEffect(() => {
    if (animateMs <= 0) return;
    const frame = requestAnimationFrame(() => setShown(target));
    return () => cancelAnimationFrame(frame);
  }, [target, animateMs]);

  const filled = animateMs > 0 ? shown : target;
  return (
    <div className={`relative inline-flex items-center justify-center ${className ?? ''}`}>
      <svg width={size} height={size} viewBox={`0 0 ${size} ${size}`} className="-rotate-90">
        {colorEnd && (
          <defs>
            <linearGradient id={gradientId} x1="0" y1="0" x2="1" y2="1">
              <stop offset="0%" stopColor={color} />
              <stop offset="100%" stopColor={colorEnd} />
            </linearGradient>
          </defs>
        )}
        <circle
          cx={size / 2}
          cy={size / 2}
          r={radius}
          fill="none"
          strokeWidth={strokeWidth}
          className="stroke-slate-200 dark:stroke-white/10"
        />
        <circle
          data-testid="ring-fill"
          data-fraction={target.toFixed(3)}
          cx={size / 2}
          cy={size / 2}
          r={radius}
          fill="none"
          stroke={colorEnd ? `url(#${gradientId})` : color}
          strokeWidth={strokeWidth}
          strokeLinecap={filled > 0 ? 'round' : 'butt'}
          strokeDasharray={circumference}
          strokeDashoffset={circumference * (1 - filled)}
          style={
            animateMs > 0 ? { transition: `stroke-dashoffset ${animateMs}ms ease-out` } : undefined
          }
        />
      </svg>
      <div className="absolute inset-0 flex flex-col items-center justify-center">{children}</div>
    </div>
  );
}
