// How a peer is named on screen. Conversations that arrived through an
// anonymous inbox link carry a burner marker instead of a username.

export const BURNER_MARKER = '🔥burner';
const BURNER_LABEL_PREFIX = '🔥burner::';

export type BurnerInfo = { isBurner: boolean; label: string | null };

/** Recognises "🔥burner" and "🔥burner::<label>" (the label may be empty). */
export function parseBurnerUsername(username: string | null | undefined): BurnerInfo {
  if (username === BURNER_MARKER) return { isBurner: true, label: null };
  if (typeof username === 'string' && username.startsWith(BURNER_LABEL_PREFIX)) {
    return { isBurner: true, label: username.slice(BURNER_LABEL_PREFIX.length) };
  }
  return { isBurner: false, label: null };
}

/** Display name without "@": the username, else "anon_" + 8 key characters, else "unknown". */
export function displayName(username: string | null | undefined, pubkey: string | null | undefined): string {
  const burner = parseBurnerUsername(username);
  if (burner.isBurner) return burner.label ? `Анонім · ${burner.label}` : 'Анонім';
  if (username) return username;
  if (pubkey) return `anon_${pubkey.slice(0, 8)}`;
  return 'unknown';
}

/** Title for notifications: "🔥 Анонім[ · label]" for burners, else "@" + displayName. */
export function displayTitle(username: string | null | undefined, pubkey: string | null | undefined): string {
  const burner = parseBurnerUsername(username);
  if (burner.isBurner) return burner.label ? `🔥 Анонім · ${burner.label}` : '🔥 Анонім';
  return `@${displayName(username, pubkey)}`;
}
