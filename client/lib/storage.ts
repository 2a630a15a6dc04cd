// Browser storage can throw (private windows, disabled storage, quota). Where
// the product treats a preference as best effort, these helpers swallow the
// failure: reads give null, writes do nothing.

type StoreName = 'local' | 'session';

function store(name: StoreName): Storage {
  return name === 'local' ? window.localStorage : window.sessionStorage;
}

export function readStorage(name: StoreName, key: string): string | null {
  try {
    return store(name).getItem(key);
  } catch {
    return null;
  }
}

export function writeStorage(name: StoreName, key: string, value: string): void {
  try {
    store(name).setItem(key, value);
  } catch {
    // best effort: the choice then lasts only for this page
  }
}

export function removeStorage(name: StoreName, key: string): void {
  try {
    store(name).removeItem(key);
  } catch {
    // best effort
  }
}
