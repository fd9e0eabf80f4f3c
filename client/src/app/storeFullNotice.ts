import { isStoreFullError } from '../lib/storeFullError';
import { storeUsage } from '../lib/storeUsage';

// Tells the user once per occurrence that incoming messages cannot be filed
// because the device store is full. An occurrence lasts until a message is
// filed again; repeated failures meanwhile (every catch-up brings the same
// envelopes back) stay silent. While it lasts, the store is watched and the
// caller is asked to fetch again as soon as space has been freed.

type Listener = (visible: boolean) => void;

const FREED_MIN_CHARS = 1024;
const WATCH_INTERVAL_MS = 5000;

let occurring = false;
let visible = false;
let usedAtFailure = 0;
let watchTimer: ReturnType<typeof setInterval> | null = null;
let onSpaceFreed: (() => void) | null = null;
const listeners = new Set<Listener>();

function setVisible(next: boolean) {
  if (visible === next) return;
  visible = next;
  for (const listener of listeners) listener(visible);
}

function stopWatching() {
  if (watchTimer !== null) clearInterval(watchTimer);
  watchTimer = null;
}

function watch() {
  stopWatching();
  watchTimer = setInterval(() => {
    if (storeUsage().usedChars <= usedAtFailure - FREED_MIN_CHARS) {
      stopWatching();
      onSpaceFreed?.();
    }
  }, WATCH_INTERVAL_MS);
}

/** Registers what to do once space was freed after a failure (refetch the queue). */
export function setRetryAfterFreed(retry: (() => void) | null): void {
  onSpaceFreed = retry;
}

/** An envelope could not be processed; shows the notice when the store is full. */
export function reportProcessingFailure(err: unknown): void {
  if (!isStoreFullError(err)) return;
  usedAtFailure = storeUsage().usedChars;
  if (!occurring) {
    occurring = true;
    setVisible(true);
  }
  watch();
}

/** An envelope was filed: the occurrence is over. */
export function reportProcessed(): void {
  if (!occurring) return;
  occurring = false;
  stopWatching();
  setVisible(false);
}

export function dismissStoreFullNotice(): void {
  setVisible(false);
}

export function isStoreFullNoticeVisible(): boolean {
  return visible;
}

export function subscribeStoreFullNotice(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
