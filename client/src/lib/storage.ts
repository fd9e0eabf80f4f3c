// Web Storage access shared by every local record.
//
// Each record is one value read and written whole, with no cache in memory.
// Reads never fail: a missing key, a value that does not parse or storage
// that cannot be used gives null (the caller substitutes its default).
// Writes never raise: a failed write is logged and reported to the caller
// as `false`, so code that must not lose data (filing a message before
// acknowledging or sending it) can refuse to carry on.

/** The page's `localStorage`, or null when the platform has none or refuses access. */
export function localStore(): Storage | null {
  try {
    const store = (globalThis as { localStorage?: Storage }).localStorage;
    return store ?? null;
  } catch {
    // Accessing the property itself throws when storage is disabled.
    return null;
  }
}

/** The stored text of `key`, or null when absent or unreadable. */
export function readText(key: string): string | null {
  try {
    return localStore()?.getItem(key) ?? null;
  } catch {
    return null;
  }
}

/** The parsed JSON value of `key`, or null when absent, empty or unreadable. */
export function readJson<T = unknown>(key: string): T | null {
  const text = readText(key);
  if (text === null || text === '') return null;
  try {
    return JSON.parse(text) as T;
  } catch {
    return null;
  }
}

/**
 * Stores `text` under `key`. On failure logs `warning` with the error and
 * returns false; never throws.
 */
export function writeTextLogged(key: string, text: string, warning: string): boolean {
  try {
    const store = localStore();
    if (!store) throw new Error('localStorage unavailable');
    store.setItem(key, text);
    return true;
  } catch (err) {
    console.warn(warning, err);
    return false;
  }
}

/** Serialises `value` and stores it; true when the write took effect. */
export function writeJsonLogged(key: string, value: unknown, warning: string): boolean {
  let text: string;
  try {
    text = JSON.stringify(value);
  } catch (err) {
    console.warn(warning, err);
    return false;
  }
  return writeTextLogged(key, text, warning);
}

/** The generic writer: true when stored, else logs "localStorage write failed:". */
export function writeJson(key: string, value: unknown): boolean {
  return writeJsonLogged(key, value, 'localStorage write failed:');
}

/** The generic plain-text writer, same conventions as `writeJson`. */
export function writeText(key: string, text: string): boolean {
  return writeTextLogged(key, text, 'localStorage write failed:');
}

/** Removes `key`; errors are ignored. */
export function removeKey(key: string): void {
  try {
    localStore()?.removeItem(key);
  } catch {
    // Nothing useful to do: the value stays, which every reader tolerates.
  }
}

/** True when `value` is a plain JSON object (not an array, not null). */
export function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}
