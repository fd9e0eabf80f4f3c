// Which relay this run talks to. The choice is made once per page load; a
// switch of relay stores the new choice and reloads the page, so nothing else
// ever sees the relay change under it.
import { readText, writeText } from './storage';

export const RELAY_URL_KEY = 'sivra.relay_url.v1';

/** Used when the build does not name a default relay. */
const FALLBACK_DEFAULT_RELAY = 'https://relay.sivra.net';

export function stripTrailingSlashes(url: string): string {
  return url.replace(/\/+$/, '');
}

/** The default relay endpoint, a build setting (`VITE_SIVRA_DEFAULT_RELAY`). */
export function defaultRelayBase(): string {
  const configured = import.meta.env?.VITE_SIVRA_DEFAULT_RELAY;
  return typeof configured === 'string' && configured.trim() !== ''
    ? stripTrailingSlashes(configured.trim())
    : FALLBACK_DEFAULT_RELAY;
}

export type RelayChoiceContext = {
  /** False outside a page (tests, workers without a window). */
  hasWindow: boolean;
  /** Desktop host or mobile shell. */
  appShell: boolean;
  /** The stored relay choice, or null when absent or unreadable. */
  stored: string | null;
  /** The page's own origin. */
  origin: string;
  defaultBase: string;
};

/** The relay a page load starts with; pure so every run mode can be checked. */
export function chooseRelayBase(context: RelayChoiceContext): string {
  if (!context.hasWindow) return context.defaultBase;
  if (context.appShell) {
    const stored = context.stored;
    if (stored !== null && (stored.startsWith('http://') || stored.startsWith('https://'))) {
      return stripTrailingSlashes(stored);
    }
    return context.defaultBase;
  }
  return context.origin;
}

type HostWindow = { location?: Location; __sivraHost?: unknown; Capacitor?: { isNativePlatform?: () => boolean } };

/**
 * Whether the page runs inside the desktop host or the mobile shell. The host
 * serves the bundle from its own scheme ("sivra:") or from plain http on its
 * reserved local name and injects its bridge as `window.__sivraHost`; the
 * mobile shell's bridge reports a native platform.
 */
export function detectAppShell(win: HostWindow | undefined): boolean {
  if (!win) return false;
  try {
    if (win.__sivraHost !== undefined) return true;
    const location = win.location;
    if (location?.protocol === 'sivra:') return true;
    if (location?.protocol === 'http:' && location.hostname === 'sivra.localhost') return true;
    return win.Capacitor?.isNativePlatform?.() === true;
  } catch {
    return false;
  }
}

let appShellOverride: boolean | null = null;
let current: string | null = null;

function pageWindow(): HostWindow | undefined {
  return typeof window === 'undefined' ? undefined : (window as unknown as HostWindow);
}

/** Lets the application root tell the relay layer its run mode before the first call. */
export function setAppShellMode(appShell: boolean): void {
  appShellOverride = appShell;
}

function isAppShell(): boolean {
  return appShellOverride ?? detectAppShell(pageWindow());
}

/** The current relay base: an absolute URL without a trailing "/". */
export function currentRelayBase(): string {
  if (current === null) {
    const win = pageWindow();
    const appShell = isAppShell();
    current = chooseRelayBase({
      hasWindow: win !== undefined,
      appShell,
      // The browser run mode never reads the stored choice.
      stored: win !== undefined && appShell ? readText(RELAY_URL_KEY) : null,
      origin: win?.location?.origin ?? '',
      defaultBase: defaultRelayBase(),
    });
  }
  return current;
}

/**
 * Makes `url` (trailing "/" removed) the current relay base; in the desktop
 * host and the mobile shell also stores it (a storage failure is ignored).
 */
export function setRelayBase(url: string): void {
  current = stripTrailingSlashes(url);
  if (pageWindow() !== undefined && isAppShell()) writeText(RELAY_URL_KEY, current);
}
