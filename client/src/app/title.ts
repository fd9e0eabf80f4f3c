import { getConversation, listConversations } from '../lib/conversations';
import { CONV_UPDATE, GROUP_UPDATE } from './events';
import { parseHash } from './routeState';

// The document title shows the unread count, and blinks while messages wait
// and the window is hidden.

export const BLINK_INTERVAL_MS = 1200;
const REFRESH_INTERVAL_MS = 3000;
const PRODUCT = 'Sivra';

/** Title for `unread` waiting messages and an optional chat name. */
export function composeTitle(unread: number, name: string | null): string {
  const base = name ? `${name} — ${PRODUCT}` : PRODUCT;
  return unread > 0 ? `(${unread}) ${base}` : base;
}

/** Unread incoming messages over every direct conversation. */
export function unreadTotal(): number {
  let total = 0;
  for (const conv of listConversations()) {
    for (const message of Array.isArray(conv.messages) ? conv.messages : []) {
      if (message.direction === 'in' && !message.read_at) total += 1;
    }
  }
  return total;
}

/** "@" + the peer's username while a direct chat with a named peer is open. */
export function chatName(hash: string): string | null {
  const { route, routeArg } = parseHash(hash);
  if (route === 'chat' && routeArg) {
    const username = getConversation(routeArg)?.peer_username;
    return username && !username.startsWith('🔥burner') ? '@' + username : null;
  }
  return null;
}

/** Keeps document.title current until the returned function is called. */
export function startTitleKeeper(): () => void {
  let blinkTimer: ReturnType<typeof setInterval> | null = null;
  let dotShown = false;

  const current = () => composeTitle(unreadTotal(), chatName(window.location.hash));

  const stopBlink = () => {
    if (blinkTimer !== null) clearInterval(blinkTimer);
    blinkTimer = null;
    dotShown = false;
  };

  const update = () => {
    const unread = unreadTotal();
    const title = composeTitle(unread, chatName(window.location.hash));
    if (unread > 0 && document.hidden) {
      if (blinkTimer === null) {
        document.title = title;
        blinkTimer = setInterval(() => {
          const n = unreadTotal();
          const next = current();
          if (n === 0 || !document.hidden) {
            stopBlink();
            document.title = next;
            return;
          }
          dotShown = !dotShown;
          document.title = dotShown ? '● ' + next : next;
        }, BLINK_INTERVAL_MS);
      }
      return;
    }
    stopBlink();
    document.title = title;
  };

  const events = [CONV_UPDATE, GROUP_UPDATE, 'hashchange'];
  for (const name of events) window.addEventListener(name, update);
  document.addEventListener('visibilitychange', update);
  update();
  // Reading a chat changes the count without any event; catch up quietly.
  const refreshTimer = setInterval(() => {
    if (blinkTimer === null) update();
  }, REFRESH_INTERVAL_MS);
  return () => {
    clearInterval(refreshTimer);
    for (const name of events) window.removeEventListener(name, update);
    document.removeEventListener('visibilitychange', update);
    stopBlink();
  };
}
