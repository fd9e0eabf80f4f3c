import { localStore } from './storage';

// Web Storage holds about 5 Mi characters per origin in both web views we
// run in (measured: the sixth MiB write throws QuotaExceededError). Keys and
// values both count.
export const STORE_QUOTA_CHARS = 5 * 1024 * 1024;

/** Share of the quota above which the chat list warns that the store is filling up. */
export const STORE_WARN_RATIO = 0.8;

export type StoreUsage = {
  usedChars: number;
  quotaChars: number;
  /** usedChars / quotaChars, not capped at 1. */
  ratio: number;
  /** True from STORE_WARN_RATIO of the quota on. */
  nearlyFull: boolean;
};

/** Estimates how much of the origin's Web Storage is in use; never throws. */
export function storeUsage(): StoreUsage {
  let used = 0;
  try {
    const store = localStore();
    if (store) {
      for (let i = 0; i < store.length; i++) {
        const key = store.key(i);
        if (key === null) continue;
        used += key.length + (store.getItem(key)?.length ?? 0);
      }
    }
  } catch {
    // Unreadable storage counts as empty, like every other read.
  }
  const ratio = used / STORE_QUOTA_CHARS;
  return { usedChars: used, quotaChars: STORE_QUOTA_CHARS, ratio, nearlyFull: ratio >= STORE_WARN_RATIO };
}
