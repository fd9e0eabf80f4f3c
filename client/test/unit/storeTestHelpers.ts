import { vi } from 'vitest';

/**
 * Gives the page's Web Storage a quota of `limitChars` characters (keys and
 * values), like a browser's: a write that would pass it throws
 * QuotaExceededError and leaves the old value in place. Call the returned
 * function to lift the limit again.
 */
export function limitStorageTo(limitChars: number, storage: Storage = localStorage): () => void {
  const original = storage.setItem;
  const limited = (key: string, value: string) => {
    let used = 0;
    for (let i = 0; i < storage.length; i++) {
      const k = storage.key(i) as string;
      if (k !== key) used += k.length + (storage.getItem(k)?.length ?? 0);
    }
    if (used + key.length + String(value).length > limitChars) {
      throw new DOMException('The quota has been exceeded.', 'QuotaExceededError');
    }
    original.call(storage, key, value);
  };
  // Defined on the instance: the DOM test environment binds methods there.
  Object.defineProperty(storage, 'setItem', { value: limited, configurable: true, writable: true });
  return () => Object.defineProperty(storage, 'setItem', { value: original, configurable: true, writable: true });
}

/** Collects console.warn calls so tests can check the logged prefixes. */
export function captureWarnings() {
  return vi.spyOn(console, 'warn').mockImplementation(() => undefined);
}
