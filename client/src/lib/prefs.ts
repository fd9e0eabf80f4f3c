import { isPlainObject, readJson, writeJson } from './storage';

// User preferences, key "sivra.prefs.v1": one object, name to value.
// Names in use: `read_receipts` (default true), `contacts_only_mode`
// (default false); callers pass the default with each read.

export const PREFS_KEY = 'sivra.prefs.v1';

function loadPrefs(): Record<string, unknown> {
  const prefs = readJson(PREFS_KEY);
  return isPlainObject(prefs) ? prefs : {};
}

/** The stored value when the name is present (even false or null), else `fallback`. */
export function getPref<T>(name: string, fallback: T): T {
  const prefs = loadPrefs();
  return Object.prototype.hasOwnProperty.call(prefs, name) ? (prefs[name] as T) : fallback;
}

/** Sets one preference and writes the whole object back; true when stored. */
export function setPref(name: string, value: unknown): boolean {
  const prefs = loadPrefs();
  prefs[name] = value;
  return writeJson(PREFS_KEY, prefs);
}
