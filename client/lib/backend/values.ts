// Converts document data between JavaScript and the protocol's JSON form
// (docs/protocol.md, "Values"), and defines the server values a write may carry.
import { BackendError } from './errors';
import { Timestamp } from './timestamp';

type SentinelKind = 'serverTimestamp' | 'increment' | 'arrayUnion' | 'arrayRemove' | 'delete';

// A value the server computes when the write commits.
export class FieldValue {
  private constructor(
    readonly kind: SentinelKind,
    readonly operand?: unknown,
  ) {}

  static make(kind: SentinelKind, operand?: unknown): FieldValue {
    return new FieldValue(kind, operand);
  }

  isEqual(other: FieldValue): boolean {
    return (
      this.kind === other.kind && JSON.stringify(this.operand) === JSON.stringify(other.operand)
    );
  }
}

export const serverTimestamp = (): FieldValue => FieldValue.make('serverTimestamp');
export const deleteField = (): FieldValue => FieldValue.make('delete');
export const increment = (n: number): FieldValue => FieldValue.make('increment', n);
export const arrayUnion = (...elements: unknown[]): FieldValue =>
  FieldValue.make('arrayUnion', elements);
export const arrayRemove = (...elements: unknown[]): FieldValue =>
  FieldValue.make('arrayRemove', elements);

// A field inside a document, segment by segment, for keys that hold dots.
export class FieldPath {
  readonly segments: readonly string[];

  constructor(...segments: string[]) {
    if (segments.length === 0 || segments.some((s) => typeof s !== 'string' || s === '')) {
      throw new BackendError('invalid-argument', 'A field path needs non-empty segments');
    }
    this.segments = segments;
  }

  static documentId(): FieldPath {
    return new FieldPath('__name__');
  }

  isEqual(other: FieldPath): boolean {
    return (
      this.segments.length === other.segments.length &&
      this.segments.every((s, i) => s === other.segments[i])
    );
  }
}

// "reactions.😀" → ["reactions", "😀"]: dotted strings split on dots; a FieldPath
// keeps its segments as they are.
export function toFieldSegments(field: string | FieldPath): string[] {
  if (field instanceof FieldPath) return [...field.segments];
  const segments = field.split('.');
  if (field === '' || segments.some((s) => s === '')) {
    throw new BackendError('invalid-argument', `Invalid field path "${field}"`);
  }
  return segments;
}

export type JsonValue = null | boolean | number | string | JsonValue[] | { [k: string]: JsonValue };

const MAX_DEPTH = 20;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  if (value === null || typeof value !== 'object') return false;
  const proto = Object.getPrototypeOf(value) as unknown;
  return proto === Object.prototype || proto === null;
}

function encodeSentinel(value: FieldValue, where: string): JsonValue {
  switch (value.kind) {
    case 'serverTimestamp':
      return { $serverTimestamp: true };
    case 'delete':
      return { $delete: true };
    case 'increment': {
      const n = value.operand;
      if (typeof n !== 'number' || !Number.isFinite(n)) {
        throw new BackendError('invalid-argument', `increment() needs a finite number (${where})`);
      }
      return { $increment: n };
    }
    case 'arrayUnion':
    case 'arrayRemove':
      return {
        [`$${value.kind}`]: (value.operand as unknown[]).map((e, i) =>
          encode(e, false, `${where}[${i}]`, 1),
        ),
      };
  }
}

function encode(value: unknown, allowSentinels: boolean, where: string, depth: number): JsonValue {
  if (depth > MAX_DEPTH) {
    throw new BackendError(
      'invalid-argument',
      `Value nested deeper than ${MAX_DEPTH} levels at ${where}`,
    );
  }
  if (value === null) return null;
  if (value === undefined) {
    throw new BackendError('invalid-argument', `Unsupported value undefined at ${where}`);
  }
  if (typeof value === 'boolean' || typeof value === 'string') return value;
  if (typeof value === 'number') {
    if (!Number.isFinite(value)) {
      throw new BackendError('invalid-argument', `Numbers must be finite (${where})`);
    }
    // Integers travel as integers; the rest needs a fraction, which JSON keeps.
    return value;
  }
  if (value instanceof Timestamp) return { $time: value.toMicros() };
  if (value instanceof Date) return { $time: Timestamp.fromDate(value).toMicros() };
  if (value instanceof FieldValue) {
    if (!allowSentinels) {
      throw new BackendError('invalid-argument', `${value.kind}() is not allowed at ${where}`);
    }
    return encodeSentinel(value, where);
  }
  if (Array.isArray(value)) {
    return value.map((e, i) => encode(e, false, `${where}[${i}]`, depth + 1));
  }
  if (isPlainObject(value)) {
    const out: Record<string, JsonValue> = {};
    const keys = Object.keys(value);
    for (const key of keys) {
      if (value[key] === undefined) continue;
      out[key] = encode(value[key], allowSentinels, where ? `${where}.${key}` : key, depth + 1);
    }
    const kept = Object.keys(out);
    if (kept.length === 1 && kept[0].startsWith('$')) return { $map: out };
    return out;
  }
  throw new BackendError('invalid-argument', `Unsupported value at ${where || 'top level'}`);
}

// Document data → wire form. Fields set to undefined are left out.
export function encodeFields(
  data: Record<string, unknown>,
  allowSentinels = true,
): Record<string, JsonValue> {
  if (!isPlainObject(data)) {
    throw new BackendError('invalid-argument', 'Document data must be a plain object');
  }
  return encode(data, allowSentinels, '', 0) as Record<string, JsonValue>;
}

export function encodeValue(value: unknown, allowSentinels: boolean, where = 'value'): JsonValue {
  return encode(value, allowSentinels, where, 1);
}

// Wire form → JavaScript: timestamps become Timestamp, wrapped maps unwrap.
export function decodeValue(json: JsonValue): unknown {
  if (json === null || typeof json !== 'object') return json;
  if (Array.isArray(json)) return json.map(decodeValue);
  const keys = Object.keys(json);
  if (keys.length === 1 && keys[0] === '$time') return Timestamp.fromMicros(json.$time as number);
  const source =
    keys.length === 1 && keys[0] === '$map' ? (json.$map as Record<string, JsonValue>) : json;
  const out: Record<string, unknown> = {};
  for (const [k, v] of Object.entries(source)) out[k] = decodeValue(v);
  return out;
}

// Deep equality on decoded values, used to tell whether a document changed.
export function valuesEqual(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (a instanceof Timestamp && b instanceof Timestamp) return a.isEqual(b);
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((v, i) => valuesEqual(v, b[i]));
  }
  if (isPlainObject(a) && isPlainObject(b)) {
    const ka = Object.keys(a);
    return (
      ka.length === Object.keys(b).length && ka.every((k) => k in b && valuesEqual(a[k], b[k]))
    );
  }
  return false;
}
