// Per-chat mute list in IndexedDB "sivra_muted" (object store "muted", key
// path "key"). The service worker reads the same records without the page,
// so the shape is fixed: { key, until } with `until` a time in milliseconds
// or the string "forever". The database is opened for every operation and no
// operation ever throws: reads answer "not muted", writes are lost.

export const MUTED_DB = 'sivra_muted';
export const MUTED_STORE = 'muted';
const MUTED_DB_VERSION = 1;

export type MuteUntil = number | 'forever';

export interface MuteRecord {
  key: string;
  until: MuteUntil;
}

/** The durations every mute menu offers, in this order. */
export const MUTE_DURATIONS: ReadonlyArray<{ label: string; duration: MuteUntil }> = [
  { label: '1 година', duration: 3_600_000 },
  { label: '8 годин', duration: 28_800_000 },
  { label: '1 день', duration: 86_400_000 },
  { label: '1 тиждень', duration: 604_800_000 },
  { label: 'Назавжди', duration: 'forever' },
];

/** "dm:" + username, or null without a username (such a chat cannot be muted). */
export function dmMuteKey(username: string | null | undefined): string | null {
  return username ? 'dm:' + username : null;
}

/** "group:" + group id, or null without an id. */
export function groupMuteKey(groupId: string | null | undefined): string | null {
  return groupId ? 'group:' + groupId : null;
}

function isActive(record: MuteRecord, nowMs: number): boolean {
  return record.until === 'forever' || (typeof record.until === 'number' && record.until > nowMs);
}

function openDb(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const factory = (globalThis as { indexedDB?: IDBFactory }).indexedDB;
    if (!factory) {
      reject(new Error('indexedDB unavailable'));
      return;
    }
    const request = factory.open(MUTED_DB, MUTED_DB_VERSION);
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(MUTED_STORE)) {
        db.createObjectStore(MUTED_STORE, { keyPath: 'key' });
      }
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error('open failed'));
    request.onblocked = () => reject(new Error('open blocked'));
  });
}

/** Runs one request in a fresh transaction and closes the database afterwards. */
async function withStore<T>(
  mode: IDBTransactionMode,
  action: (store: IDBObjectStore) => IDBRequest<T>,
): Promise<T> {
  const db = await openDb();
  try {
    return await new Promise<T>((resolve, reject) => {
      const tx = db.transaction(MUTED_STORE, mode);
      const request = action(tx.objectStore(MUTED_STORE));
      let result: T;
      request.onsuccess = () => {
        result = request.result;
      };
      tx.oncomplete = () => resolve(result);
      tx.onerror = () => reject(tx.error ?? request.error ?? new Error('transaction failed'));
      tx.onabort = () => reject(tx.error ?? new Error('transaction aborted'));
    });
  } finally {
    db.close();
  }
}

function deleteInBackground(key: string): void {
  void withStore('readwrite', (store) => store.delete(key)).catch(() => undefined);
}

/** The record when the chat is muted now, else null (an ended mute is deleted lazily). */
export async function getMute(key: string | null | undefined): Promise<MuteRecord | null> {
  if (!key) return null;
  try {
    const record = (await withStore('readonly', (store) => store.get(key))) as MuteRecord | undefined;
    if (!record) return null;
    if (isActive(record, Date.now())) return record;
    deleteInBackground(key);
    return null;
  } catch {
    return null;
  }
}

/** Mutes the chat for `duration` milliseconds from now, or for ever. */
export async function setMute(key: string | null | undefined, duration: MuteUntil): Promise<void> {
  if (!key) return;
  const until: MuteUntil = duration === 'forever' ? 'forever' : Date.now() + duration;
  try {
    await withStore('readwrite', (store) => store.put({ key, until } satisfies MuteRecord));
  } catch {
    // A lost mute write is tolerated: the chat simply stays unmuted.
  }
}

export async function clearMute(key: string | null | undefined): Promise<void> {
  if (!key) return;
  try {
    await withStore('readwrite', (store) => store.delete(key));
  } catch {
    // Ignored, as every mute write.
  }
}

/** Every mute in force now; ended ones are deleted in the background. */
export async function listMutes(): Promise<MuteRecord[]> {
  try {
    const all = (await withStore('readonly', (store) => store.getAll())) as MuteRecord[];
    const now = Date.now();
    const active: MuteRecord[] = [];
    for (const record of all) {
      if (isActive(record, now)) active.push(record);
      else deleteInBackground(record.key);
    }
    return active;
  } catch {
    return [];
  }
}

export async function clearAllMutes(): Promise<void> {
  try {
    await withStore('readwrite', (store) => store.clear());
  } catch {
    // Ignored.
  }
}

/** Rounds to the nearest whole number, halves upward. */
function roundHalfUp(value: number): number {
  return Math.floor(value + 0.5);
}

/** "назавжди", "минув", or the time left in minutes, hours or days. */
export function formatMuteRemaining(until: MuteUntil, nowMs: number = Date.now()): string {
  if (until === 'forever') return 'назавжди';
  const remaining = until - nowMs;
  if (!(remaining > 0)) return 'минув';
  const minutes = roundHalfUp(remaining / 60_000);
  if (minutes < 60) return `${minutes} хв`;
  const hours = roundHalfUp(minutes / 60);
  if (hours < 48) return `${hours} год`;
  return `${roundHalfUp(hours / 24)} дн`;
}
