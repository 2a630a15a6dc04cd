// The client's single point of contact with the backend. Screens and services import
// from here, never from the files beside it.
import { initializeBackendApp } from './app';
import { makeTypedRefs } from './typed-refs';

const app = initializeBackendApp();

export const auth = app.auth;
export const db = app.db;
export const storage = app.storage;
export const functions = app.functions;
export const { typedDoc, typedCollection } = makeTypedRefs(app.db);

export type { AuthUser, IdTokenResult, UserCredential, Persistence } from './auth';
export { Auth, SESSION_STORAGE_KEY } from './auth';
export { getApps, initializeBackendApp, type BackendApp } from './app';
export { COLLECTIONS } from './collections';
export { BackendError, FirestoreServiceError } from './errors';
export { httpsCallable, type HttpsCallable, type HttpsCallableResult } from './functions';
export { asGiftId, asOrgId, asUserId, type GiftId, type OrgId, type UserId } from './ids';
export {
  assertConnected,
  callWithRetry,
  isNetworkFailure,
  subscribeWithRetry,
  type Unsubscribe,
} from './retry';
export {
  deleteObject,
  getDownloadURL,
  getMetadata,
  ref,
  uploadBytes,
  type FullMetadata,
  type StorageReference,
  type UploadMetadata,
} from './storage';
