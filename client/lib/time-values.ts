// Backend documents reach the client in several time shapes: live timestamps,
// plain {seconds, nanoseconds} maps (after a JSON round trip), ISO strings and
// epoch milliseconds. Screens only ever want a Date.

interface HasToDate {
  toDate: () => Date;
}

function hasToDate(value: unknown): value is HasToDate {
  return (
    typeof value === 'object' &&
    value !== null &&
    typeof (value as { toDate?: unknown }).toDate === 'function'
  );
}

function validOrNull(date: Date): Date | null {
  return Number.isNaN(date.getTime()) ? null : date;
}

/** The date a time value stands for, or null when it cannot be read as one. */
export function toDateOrNull(value: unknown): Date | null {
  if (value instanceof Date) return validOrNull(value);
  if (hasToDate(value)) {
    try {
      const date = value.toDate();
      return date instanceof Date ? validOrNull(date) : null;
    } catch {
      return null;
    }
  }
  if (typeof value === 'object' && value !== null) {
    const { seconds, nanoseconds } = value as { seconds?: unknown; nanoseconds?: unknown };
    if (typeof seconds === 'number') {
      const nanos = typeof nanoseconds === 'number' ? nanoseconds : 0;
      return validOrNull(new Date(seconds * 1000 + nanos / 1_000_000));
    }
    return null;
  }
  if (typeof value === 'string') return validOrNull(new Date(value));
  if (typeof value === 'number') return validOrNull(new Date(value));
  return null;
}

/** The date a time value stands for; anything unreadable counts as now. */
export function toDate(value: unknown, now: () => Date = () => new Date()): Date {
  return toDateOrNull(value) ?? now();
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (typeof value !== 'object' || value === null) return false;
  const proto = Object.getPrototypeOf(value);
  return proto === Object.prototype || proto === null;
}

/**
 * A copy without undefined values, so a write never sends them: nested maps
 * are cleaned too (and dropped when left empty), undefined array elements are
 * removed. Class instances (timestamps, dates, server-value markers) pass
 * through untouched.
 */
export function stripUndefined<T extends Record<string, unknown>>(data: T): Partial<T> {
  return cleanMap(data) as Partial<T>;
}

function cleanMap(map: Record<string, unknown>): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [key, value] of Object.entries(map)) {
    if (value === undefined) continue;
    const cleaned = cleanValue(value);
    if (isPlainObject(value) && Object.keys(cleaned as object).length === 0) continue;
    out[key] = cleaned;
  }
  return out;
}

function cleanValue(value: unknown): unknown {
  if (Array.isArray(value)) return value.filter((v) => v !== undefined).map(cleanValue);
  if (isPlainObject(value)) return cleanMap(value);
  return value;
}
