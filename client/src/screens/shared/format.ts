// Pure formatting for the chat list and the chat timeline.
import type { Message } from '../../lib/message';

const pad2 = (n: number) => String(n).padStart(2, '0');

/** "HH:MM" of a Unix time in local time. */
export function clockTime(ts: number): string {
  const d = new Date(ts * 1000);
  return `${pad2(d.getHours())}:${pad2(d.getMinutes())}`;
}

/** Short age of a Unix time for the chat list's time column. */
export function relativeTime(t: number | null | undefined, nowS: number = Math.floor(Date.now() / 1000)): string {
  if (!t) return '';
  const d = nowS - t;
  if (d < 60) return 'щойно';
  if (d < 3600) return `${Math.floor(d / 60)}хв`;
  if (d < 86400) return clockTime(t);
  if (d < 7 * 86400) return `${Math.floor(d / 86400)}д`;
  const date = new Date(t * 1000);
  return `${date.getDate()}.${pad2(date.getMonth() + 1)}`;
}

/** Short text for a lifetime in seconds. */
export function shortDuration(s: number | null | undefined): string {
  if (!s) return '';
  if (s < 3600) return `${Math.floor(s / 60)}хв`;
  if (s < 86400) return `${Math.floor(s / 3600)}г`;
  return `${Math.floor(s / 86400)}д`;
}

/** Time left until `expiresAt` for the message footer. */
export function timeLeft(expiresAt: number, nowS: number = Math.floor(Date.now() / 1000)): string {
  const left = expiresAt - nowS;
  if (left <= 0) return 'застаріле';
  if (left >= 86400) return `${Math.floor(left / 86400)}д`;
  if (left >= 3600) return `${Math.floor(left / 3600)}г`;
  return `${Math.floor(left / 60)}хв`;
}

/** minutes:seconds of a duration in milliseconds. */
export function minutesSeconds(ms: number): string {
  const total = Math.max(0, Math.floor(ms / 1000));
  return `${Math.floor(total / 60)}:${pad2(total % 60)}`;
}

/** "99+" above 99. */
export function badgeCount(n: number): string {
  return n > 99 ? '99+' : String(n);
}

type PreviewMessage = Pick<Message, 'voice' | 'image' | 'text' | 'status'>;

/** The preview of a last message, without the "Ви: " or sender prefix. */
export function messagePreview(m: PreviewMessage | null | undefined): string {
  if (!m) return '...';
  if (m.voice) return `🎤 Голосове (${minutesSeconds(m.voice.duration_ms ?? 0)})`;
  if (m.image) return m.text ? `📷 ${m.text}` : '📷 Картинка';
  if (m.text) return m.text;
  if (m.status === 'undecryptable') return '⚠ не вдалось розшифрувати';
  return '...';
}

function quoted(text: string, max: number): string {
  const chars = Array.from(text);
  return chars.length > max ? `"${chars.slice(0, max).join('')}…"` : `"${text}"`;
}

/** The italic preview line of the message action sheet. */
export function actionPreview(m: PreviewMessage): string {
  if (m.voice) return `🎤 Голосове (${minutesSeconds(m.voice.duration_ms ?? 0)})`;
  if (m.image) return m.text ? `📷 Картинка · ${quoted(m.text, 60)}` : '📷 Картинка';
  return quoted(m.text ?? '', 80);
}

export const RUN_WINDOW_S = 300;

type RunMessage = Pick<Message, 'direction' | 'ts'>;

/** Whether `b` continues the run of `a` (same direction, less than 300 s later). */
export function joinsRun(a: RunMessage | undefined, b: RunMessage | undefined): boolean {
  if (!a || !b || a.direction !== b.direction) return false;
  const gap = (b.ts ?? 0) - (a.ts ?? 0);
  return gap < RUN_WINDOW_S;
}

/** Lifetime button text: hours + "г" below a day, days + "д" from a day on. */
export function lifetimeLabel(seconds: number): string {
  return seconds < 86400 ? `${seconds / 3600}г` : `${seconds / 86400}д`;
}
