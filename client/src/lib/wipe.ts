import { localStore } from './storage';

// The full wipe: every "sivra." key in localStorage and both IndexedDB
// databases. Nothing else is touched (other applications' keys on the same
// origin, sessionStorage, memory); callers lock and reload afterwards.

export const LOCAL_KEY_PREFIX = 'sivra.';
export const LOCAL_DATABASES = ['sivra_muted', 'sivra_mail'] as const;

export function wipeAllLocalData(): void {
  const store = localStore();
  if (store) {
    // Collect first: removing while walking by index would skip keys.
    const keys: string[] = [];
    try {
      for (let i = 0; i < store.length; i++) {
        const key = store.key(i);
        if (key !== null && key.startsWith(LOCAL_KEY_PREFIX)) keys.push(key);
      }
    } catch {
      // Keep whatever was collected.
    }
    for (const key of keys) {
      try {
        store.removeItem(key);
      } catch {
        // Ignored: the wipe goes on with the next key.
      }
    }
  }

  let factory: IDBFactory | undefined;
  try {
    factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
  } catch {
    factory = undefined;
  }
  if (!factory) return;
  for (const name of LOCAL_DATABASES) {
    try {
      // Not awaited: a deletion blocked by an open connection completes
      // when that connection closes.
      const request = factory.deleteDatabase(name);
      request.onerror = () => undefined;
      request.onblocked = () => undefined;
    } catch {
      // Ignored.
    }
  }
}
