// The file-storage handle: uploads with a content type and a cache directive, and
// download addresses that carry an unguessable token (readable without a session, as
// <img> and <audio> elements need).
import type { Auth } from './auth';
import { BackendError, networkError } from './errors';

export interface StorageOptions {
  baseUrl: string;
  auth: Auth;
  fetch?: typeof fetch;
}

export class FileStorage {
  readonly baseUrl: string;
  readonly auth: Auth;
  readonly fetchImpl: typeof fetch;

  constructor(options: StorageOptions) {
    this.baseUrl = options.baseUrl;
    this.auth = options.auth;
    this.fetchImpl = options.fetch ?? ((...args) => globalThis.fetch(...args));
  }
}

export interface StorageReference {
  readonly storage: FileStorage;
  readonly fullPath: string;
  readonly name: string;
}

export interface UploadMetadata {
  contentType?: string;
  cacheControl?: string;
}

export interface FullMetadata {
  fullPath: string;
  name: string;
  size: number;
  contentType: string;
  cacheControl: string;
  downloadURL: string;
}

export interface UploadResult {
  ref: StorageReference;
  metadata: FullMetadata;
}

export function ref(storage: FileStorage, path: string): StorageReference {
  const fullPath = path.replace(/^\/+|\/+$/g, '');
  return { storage, fullPath, name: fullPath.slice(fullPath.lastIndexOf('/') + 1) };
}

function fileUrl(reference: StorageReference): string {
  const encoded = reference.fullPath.split('/').map(encodeURIComponent).join('/');
  return `${reference.storage.baseUrl}/v1/files/${encoded}`;
}

async function request(
  reference: StorageReference,
  init: RequestInit & { headers?: Record<string, string> },
  query = '',
): Promise<Response> {
  const headers: Record<string, string> = { ...(init.headers ?? {}) };
  const user = reference.storage.auth.currentUser;
  if (user) headers.Authorization = `Bearer ${await user.getIdToken()}`;
  let response: Response;
  try {
    response = await reference.storage.fetchImpl(fileUrl(reference) + query, { ...init, headers });
  } catch (error) {
    throw networkError('storage', error);
  }
  if (!response.ok) {
    const payload = (await response.json().catch(() => null)) as {
      error?: { code?: string; message?: string };
    } | null;
    const code = payload?.error?.code ?? (response.status === 404 ? 'object-not-found' : 'unknown');
    throw new BackendError(
      `storage/${code}`,
      payload?.error?.message ?? `Storage request failed with status ${response.status}`,
    );
  }
  return response;
}

export async function uploadBytes(
  reference: StorageReference,
  data: Blob | Uint8Array | ArrayBuffer,
  metadata: UploadMetadata = {},
): Promise<UploadResult> {
  const blobType = typeof Blob !== 'undefined' && data instanceof Blob ? data.type : '';
  const headers: Record<string, string> = {
    'Content-Type': metadata.contentType || blobType || 'application/octet-stream',
  };
  if (metadata.cacheControl) headers['X-Cache-Control'] = metadata.cacheControl;
  const response = await request(reference, { method: 'PUT', headers, body: data as BodyInit });
  return { ref: reference, metadata: (await response.json()) as FullMetadata };
}

export async function getMetadata(reference: StorageReference): Promise<FullMetadata> {
  const response = await request(reference, { method: 'GET' }, '?metadata=1');
  return (await response.json()) as FullMetadata;
}

export async function getDownloadURL(reference: StorageReference): Promise<string> {
  return (await getMetadata(reference)).downloadURL;
}

export async function deleteObject(reference: StorageReference): Promise<void> {
  await request(reference, { method: 'DELETE' });
}
