import { detectAppShell } from '../lib/relayConfig';

// Which of the three settings the client runs in, decided once at load: the
// desktop host (its own "sivra:" origin or its bridge object), the mobile
// shell, or the browser (the website under "/web/").

export type RunMode = 'desktop' | 'mobile' | 'browser';

type HostWindow = { location?: Location; __sivraHost?: unknown };

function isDesktopHost(win: HostWindow): boolean {
  if (win.__sivraHost !== undefined) return true;
  const location = win.location;
  if (location?.protocol === 'sivra:') return true;
  return location?.protocol === 'http:' && location.hostname === 'sivra.localhost';
}

function detect(): RunMode {
  if (typeof window === 'undefined') return 'browser';
  const win = window as unknown as HostWindow;
  try {
    if (isDesktopHost(win)) return 'desktop';
  } catch {
    return 'browser';
  }
  // Any other app shell is the mobile one.
  return detectAppShell(win) ? 'mobile' : 'browser';
}

let cached: RunMode | null = null;

export function runMode(): RunMode {
  if (cached === null) cached = detect();
  return cached;
}

export function isMobileShell(): boolean {
  return runMode() === 'mobile';
}

export function isAppShell(): boolean {
  return runMode() !== 'browser';
}
