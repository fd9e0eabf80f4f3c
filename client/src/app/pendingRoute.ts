import { stripHash } from './routeState';

// An invitation-like link opened before the account was ready, kept for this
// tab only (session storage) until the log-in has finished.

export const PENDING_ROUTE_KEY = 'sivra.pending_route.v1';

const REMEMBERED_PREFIXES = ['newchat?', 'join?'];

function session(): Storage | null {
  try {
    return globalThis.sessionStorage ?? null;
  } catch {
    return null;
  }
}

export function rememberPendingRoute(hash: string): void {
  const route = stripHash(hash);
  if (!REMEMBERED_PREFIXES.some((prefix) => route.startsWith(prefix))) return;
  try {
    session()?.setItem(PENDING_ROUTE_KEY, route);
  } catch {
    // Without session storage the link is simply not remembered.
  }
}

/** Reads and removes the pending route in one step. */
export function takePendingRoute(): string | null {
  try {
    const store = session();
    const route = store?.getItem(PENDING_ROUTE_KEY) ?? null;
    if (route !== null) store?.removeItem(PENDING_ROUTE_KEY);
    return route || null;
  } catch {
    return null;
  }
}
