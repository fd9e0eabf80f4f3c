import { readText, writeText } from './storage';
import { playMessageSound } from './sound';

// Local notifications for new messages. On the desktop the Notifications API
// is answered by the host's bridge; in a browser by the browser itself.

export const NOTIF_PREF_KEY = 'sivra.notif_enabled.v1';
export const NOTIFICATION_ICON = '/web/icon-192.png';

export type PermissionAnswer = NotificationPermission | 'unsupported';

export function isNotificationsEnabled(): boolean {
  return readText(NOTIF_PREF_KEY) === 'true';
}

export function setNotificationsEnabled(enabled: boolean): void {
  writeText(NOTIF_PREF_KEY, enabled ? 'true' : 'false');
}

function notificationApi(): typeof Notification | null {
  const api = (globalThis as { Notification?: typeof Notification }).Notification;
  return typeof api === 'function' ? api : null;
}

export function notificationsSupported(): boolean {
  return notificationApi() !== null;
}

export function notificationPermission(): PermissionAnswer {
  const api = notificationApi();
  if (!api) return 'unsupported';
  try {
    return api.permission;
  } catch {
    return 'unsupported';
  }
}

export async function requestNotificationPermission(): Promise<PermissionAnswer> {
  const api = notificationApi();
  if (!api) return 'unsupported';
  try {
    const current = api.permission;
    if (current === 'granted' || current === 'denied') return current;
    return await api.requestPermission();
  } catch {
    return 'denied';
  }
}

/** The tag that lets a newer notification of the same chat replace the older one. */
export function notificationTag(peerPubkey: string | undefined): string | undefined {
  return peerPubkey ? 'sivra-' + peerPubkey.slice(0, 16) : undefined;
}

/** The notification body: the text, cut to 100 characters with "…" when longer. */
export function notificationBody(text: string): string {
  const chars = Array.from(text);
  return chars.length <= 100 ? text : chars.slice(0, 100).join('') + '…';
}

export interface MessageNotification {
  title: string;
  body: string;
  onClick?: () => void;
  peerPubkey?: string;
}

function documentVisible(): boolean {
  const doc = (globalThis as { document?: Document }).document;
  return doc?.visibilityState === 'visible';
}

/** Plays the sound and, when wanted, allowed and the window is hidden, shows a notification. */
export function showMessageNotification(args: MessageNotification): void {
  playMessageSound();
  try {
    const api = notificationApi();
    if (!api || api.permission !== 'granted' || !isNotificationsEnabled() || documentVisible()) return;
    const notification = new api(args.title, {
      body: args.body,
      icon: NOTIFICATION_ICON,
      silent: true,
      tag: notificationTag(args.peerPubkey),
    });
    notification.onclick = () => {
      try {
        globalThis.focus?.();
        notification.close();
        args.onClick?.();
      } catch {
        // Nothing to report for a click that cannot be handled.
      }
    };
  } catch (err) {
    console.warn('Notification failed:', err);
  }
}
