// Errors raised by the access layer. Codes follow the forms the screens branch on:
// "auth/…" for accounts, "functions/…" for callables, "storage/…" for files, and the
// plain codes the service modules use for their own checks.

export class BackendError extends Error {
  readonly code: string;
  readonly details?: unknown;

  constructor(code: string, message: string, details?: unknown) {
    super(message);
    this.name = 'BackendError';
    this.code = code;
    this.details = details;
  }
}

export class FirestoreServiceError extends Error {
  readonly code: string;
  readonly path: string;
  readonly originalError?: unknown;

  constructor(message: string, code: string, path = '', originalError?: unknown) {
    super(message);
    this.name = 'FirestoreServiceError';
    this.code = code;
    this.path = path;
    this.originalError = originalError;
  }
}

// Reads `code` and `message` from anything thrown, without trusting its shape.
export function errorCodeAndMessage(error: unknown): { code: string; message: string } {
  if (error && typeof error === 'object') {
    const { code, message } = error as { code?: unknown; message?: unknown };
    return {
      code: typeof code === 'string' ? code : '',
      message: typeof message === 'string' ? message : '',
    };
  }
  return { code: '', message: typeof error === 'string' ? error : '' };
}

// Turns a failed fetch (no answer at all) into the error the retry rules recognise.
export function networkError(prefix: string, cause: unknown): BackendError {
  const detail = cause instanceof Error ? cause.message : String(cause);
  return new BackendError(`${prefix}/network-request-failed`, `network error: ${detail}`);
}
