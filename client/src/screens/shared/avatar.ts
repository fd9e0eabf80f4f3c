// Avatar colours and letters shared by list rows, headers and profiles.

/** The hue of a public key: its first six hex digits as a number, mod 360 (0 without a key). */
export function avatarHue(pubkey: string | null | undefined): number {
  if (!pubkey) return 0;
  const n = Number.parseInt(pubkey.slice(0, 6), 16);
  return Number.isFinite(n) ? n % 360 : 0;
}

/** The first whole character of `text`, upper-cased, or "?" when empty. */
export function firstLetter(text: string | null | undefined): string {
  const first = text ? Array.from(text)[0] : undefined;
  return first ? first.toUpperCase() : '?';
}

/** The letter of a person: from the username, else from "anon_" + the first 8 key characters. */
export function personLetter(username: string | null | undefined, pubkey: string | null | undefined): string {
  return firstLetter(username || (pubkey ? 'anon_' + pubkey.slice(0, 8) : ''));
}

export function personGradient(hue: number): string {
  return `linear-gradient(145deg, hsl(${hue}, 62%, 58%), hsl(${(hue + 60) % 360}, 58%, 38%))`;
}

export const GROUP_GRADIENT = 'linear-gradient(140deg, #6B8AFE, #4A5FB0)';
