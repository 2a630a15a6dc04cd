// The backend application: the handles the whole page shares. Created once per page
// load; evaluating this module again (hot reload, a second bundle) reuses the first one.
import { Auth } from './auth';
import { type BackendSettings, defaultSettings } from './config';
import { createDatabase, type Database } from './db';
import { Functions } from './functions';
import { FileStorage } from './storage';

export interface BackendApp {
  readonly settings: BackendSettings;
  readonly auth: Auth;
  readonly db: Database;
  readonly storage: FileStorage;
  readonly functions: Functions;
}

const REGISTRY_KEY = Symbol.for('tessiv.backend.apps');

export function getApps(): BackendApp[] {
  const holder = globalThis as unknown as Record<symbol, BackendApp[] | undefined>;
  holder[REGISTRY_KEY] ??= [];
  return holder[REGISTRY_KEY];
}

export function initializeBackendApp(settings: BackendSettings = defaultSettings()): BackendApp {
  const apps = getApps();
  if (apps.length > 0) return apps[0];
  const auth = new Auth({ baseUrl: settings.baseUrl });
  auth.setPersistence('local').catch((error: unknown) => {
    console.error('[backend] Could not keep the session in local storage:', error);
  });
  const db = createDatabase(settings.baseUrl);
  const tokens = (forceRefresh: boolean) =>
    auth.currentUser ? auth.currentUser.getIdToken(forceRefresh) : Promise.resolve(null);
  // Live queries follow the session: a renewed token, a sign-in or a sign-out is sent
  // on the open connection at once.
  auth.onIdTokenChanged(() => db.setTokenProvider(tokens));
  const app: BackendApp = {
    settings,
    auth,
    db,
    storage: new FileStorage({ baseUrl: settings.baseUrl, auth }),
    functions: new Functions({ baseUrl: settings.baseUrl, region: settings.functionsRegion, auth }),
  };
  apps.push(app);
  return app;
}
