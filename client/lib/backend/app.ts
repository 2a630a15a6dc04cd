// The backend application: the handles the whole page shares. Created once per page
// load; evaluating this module again (hot reload, a second bundle) reuses the first one.
import { Auth } from './auth';
import { type BackendSettings, defaultSettings } from './config';
import { Functions } from './functions';
import { FileStorage } from './storage';

export interface BackendApp {
  readonly settings: BackendSettings;
  readonly auth: Auth;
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
  const app: BackendApp = {
    settings,
    auth,
    storage: new FileStorage({ baseUrl: settings.baseUrl, auth }),
    functions: new Functions({ baseUrl: settings.baseUrl, region: settings.functionsRegion, auth }),
  };
  apps.push(app);
  return app;
}
