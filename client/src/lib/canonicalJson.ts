// The two canonical JSON forms that signatures are made over. Both write keys in
// ascending UTF-16 code-unit order and strings with only the mandatory escapes
// (which is exactly what JSON.stringify does for a single string or number).
import { utf8 } from './encoding';

function sortedKeys(object: object): string[] {
  // Default sort compares UTF-16 code units, which is the required order.
  return Object.keys(object).sort();
}

/** Flat canonical form: top-level keys sorted, absent (undefined) values left out. */
export function canonicalJson(object: Readonly<Record<string, unknown>>): Uint8Array {
  const parts: string[] = [];
  for (const key of sortedKeys(object)) {
    const value = object[key];
    if (value === undefined) continue;
    parts.push(`${JSON.stringify(key)}:${JSON.stringify(value)}`);
  }
  return utf8(`{${parts.join(',')}}`);
}

/**
 * Deep canonical form: keys sorted at every depth. Values that JSON cannot carry
 * follow JSON.stringify (an undefined property is left out, an undefined array
 * element becomes null), so the text always parses back to what was signed.
 */
export function deepCanonicalJson(value: unknown): string {
  if (value === null || typeof value !== 'object') {
    return JSON.stringify(value) ?? 'null';
  }
  if (Array.isArray(value)) {
    return `[${value.map((element) => deepCanonicalJson(element)).join(',')}]`;
  }
  const record = value as Record<string, unknown>;
  const parts: string[] = [];
  for (const key of sortedKeys(record)) {
    const member = record[key];
    if (member === undefined || typeof member === 'function' || typeof member === 'symbol') continue;
    parts.push(`${JSON.stringify(key)}:${deepCanonicalJson(member)}`);
  }
  return `{${parts.join(',')}}`;
}
