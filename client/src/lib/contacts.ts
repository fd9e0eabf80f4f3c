import { unixNow } from './clock';
import { isPlainObject, readJson, removeKey, writeJsonLogged } from './storage';

// The local address book: a directory of every resolved peer, the user's
// explicit contacts (with private nicknames) and the block list. None of it
// is ever sent to the relay.

export const CONTACTS_KEY = 'sivra.contacts.v1';
export const CONTACTS_EXPLICIT_KEY = 'sivra.contacts_explicit.v1';
export const BLOCKED_KEY = 'sivra.blocked.v1';

const SAVE_WARNING = 'contacts save failed:';
const NICKNAME_MAX = 80;

export type DirectoryEntry = {
  pubkey_hex: string;
  username: string | null;
  home_relay: string | null;
  added_at: number;
};

export type ExplicitEntry = {
  added_at: number;
  nickname: string | null;
};

export type BlockEntry = { added_at: number };

export type ContactView = {
  pubkey_hex: string;
  username: string | null;
  home_relay: string | null;
  added_at: number;
  nickname: string | null;
};

export type BlockedView = { pubkey_hex: string; added_at: number };

function loadDirectory(): DirectoryEntry[] {
  const value = readJson(CONTACTS_KEY);
  return Array.isArray(value) ? (value as DirectoryEntry[]) : [];
}

function loadMap<T>(key: string): Record<string, T> {
  const value = readJson(key);
  return isPlainObject(value) ? (value as Record<string, T>) : {};
}

function save(key: string, value: unknown): boolean {
  return writeJsonLogged(key, value, SAVE_WARNING);
}

function nonEmpty(value: string | null | undefined): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

/** Creates or refreshes the directory entry; known names are never erased. */
export function upsert(args: {
  pubkey_hex: string;
  username?: string | null;
  home_relay?: string | null;
}): DirectoryEntry | null {
  const pubkey = args.pubkey_hex;
  if (!pubkey) return null;
  const directory = loadDirectory();
  const index = directory.findIndex((entry) => entry?.pubkey_hex === pubkey);
  if (index >= 0) {
    const stored = directory[index];
    const entry: DirectoryEntry = {
      ...stored,
      username: nonEmpty(args.username) ?? stored.username ?? null,
      home_relay: nonEmpty(args.home_relay) ?? stored.home_relay ?? null,
    };
    directory[index] = entry;
    save(CONTACTS_KEY, directory);
    return entry;
  }
  const entry: DirectoryEntry = {
    pubkey_hex: pubkey,
    username: nonEmpty(args.username),
    home_relay: nonEmpty(args.home_relay),
    added_at: unixNow(),
  };
  directory.push(entry);
  save(CONTACTS_KEY, directory);
  return entry;
}

export function getByPubkey(pubkey: string): DirectoryEntry | null {
  if (!pubkey) return null;
  return loadDirectory().find((entry) => entry?.pubkey_hex === pubkey) ?? null;
}

/**
 * The first directory entry whose username matches (case-insensitively) and,
 * when `relay` is given, whose home relay equals it; an entry without a home
 * relay matches any relay.
 */
export function findByUsername(username: string, relay?: string | null): DirectoryEntry | null {
  const query = typeof username === 'string' ? username.trim().toLowerCase() : '';
  if (!query) return null;
  for (const entry of loadDirectory()) {
    if (typeof entry?.username !== 'string' || entry.username.toLowerCase() !== query) continue;
    if (relay && entry.home_relay && entry.home_relay !== relay) continue;
    return entry;
  }
  return null;
}

function byNewestFirst<T extends { added_at: number }>(items: T[]): T[] {
  // Array.prototype.sort is stable, so equal times keep their stored order.
  return items.sort((a, b) => (b.added_at || 0) - (a.added_at || 0));
}

/** All directory entries, newest `added_at` first. */
export function listContacts(): DirectoryEntry[] {
  return byNewestFirst(loadDirectory().filter((entry) => typeof entry?.pubkey_hex === 'string'));
}

export function isInContacts(pubkey: string): boolean {
  if (!pubkey) return false;
  return Object.prototype.hasOwnProperty.call(loadMap<ExplicitEntry>(CONTACTS_EXPLICIT_KEY), pubkey);
}

function contactView(pubkey: string, explicit: ExplicitEntry): ContactView {
  const directoryEntry = getByPubkey(pubkey);
  return {
    pubkey_hex: pubkey,
    username: directoryEntry?.username ?? null,
    home_relay: directoryEntry?.home_relay ?? null,
    added_at: explicit?.added_at ?? 0,
    nickname: nonEmpty(explicit?.nickname),
  };
}

/**
 * Adds or refreshes an explicit contact (and its directory entry). A
 * `nickname` property replaces the stored nickname (empty clears it); without
 * one the stored nickname stays.
 */
export function addToContacts(args: {
  pubkey_hex: string;
  username?: string | null;
  home_relay?: string | null;
  nickname?: string | null;
}): ContactView | null {
  const pubkey = args.pubkey_hex;
  if (!pubkey) return null;
  upsert({ pubkey_hex: pubkey, username: args.username, home_relay: args.home_relay });
  const explicit = loadMap<ExplicitEntry>(CONTACTS_EXPLICIT_KEY);
  const existing = isPlainObject(explicit[pubkey]) ? explicit[pubkey] : null;
  const entry: ExplicitEntry = {
    added_at: existing?.added_at ?? unixNow(),
    nickname:
      args.nickname !== undefined ? nonEmpty(args.nickname) : nonEmpty(existing?.nickname),
  };
  explicit[pubkey] = entry;
  save(CONTACTS_EXPLICIT_KEY, explicit);
  return contactView(pubkey, entry);
}

/** Removes the explicit entry; true when one was removed. */
export function removeFromContacts(pubkey: string): boolean {
  if (!pubkey) return false;
  const explicit = loadMap<ExplicitEntry>(CONTACTS_EXPLICIT_KEY);
  if (!Object.prototype.hasOwnProperty.call(explicit, pubkey)) return false;
  delete explicit[pubkey];
  save(CONTACTS_EXPLICIT_KEY, explicit);
  return true;
}

/** Sets (cut to 80 characters) or clears the nickname of an explicit contact. */
export function updateContactNickname(pubkey: string, nickname: string | null): ContactView | null {
  if (!pubkey) return null;
  const explicit = loadMap<ExplicitEntry>(CONTACTS_EXPLICIT_KEY);
  if (!Object.prototype.hasOwnProperty.call(explicit, pubkey)) return null;
  const existing = isPlainObject(explicit[pubkey]) ? explicit[pubkey] : { added_at: 0, nickname: null };
  const text = typeof nickname === 'string' ? nickname : '';
  // Cut by code points so an emoji at the boundary is not split in half.
  const cut = text ? Array.from(text).slice(0, NICKNAME_MAX).join('') : '';
  const entry: ExplicitEntry = { ...existing, nickname: cut || null };
  explicit[pubkey] = entry;
  save(CONTACTS_EXPLICIT_KEY, explicit);
  return contactView(pubkey, entry);
}

/** Contact views of all explicit contacts, newest `added_at` first. */
export function listExplicitContacts(): ContactView[] {
  const explicit = loadMap<ExplicitEntry>(CONTACTS_EXPLICIT_KEY);
  const directory = new Map(loadDirectory().map((entry) => [entry?.pubkey_hex, entry]));
  const views = Object.entries(explicit).map(([pubkey, entry]) => ({
    pubkey_hex: pubkey,
    username: directory.get(pubkey)?.username ?? null,
    home_relay: directory.get(pubkey)?.home_relay ?? null,
    added_at: (isPlainObject(entry) ? entry.added_at : 0) || 0,
    nickname: isPlainObject(entry) ? nonEmpty(entry.nickname) : null,
  }));
  return byNewestFirst(views);
}

/** Explicit contacts whose username or nickname contains the query (any case). */
export function searchExplicitContacts(query: string): ContactView[] {
  const needle = typeof query === 'string' ? query.trim().toLowerCase() : '';
  const all = listExplicitContacts();
  if (!needle) return all;
  return all.filter(
    (contact) =>
      (contact.username ?? '').toLowerCase().includes(needle) ||
      (contact.nickname ?? '').toLowerCase().includes(needle),
  );
}

/** Blocked peers with their blocking time (0 when missing), newest first. */
export function listBlocked(): BlockedView[] {
  const blocked = loadMap<BlockEntry>(BLOCKED_KEY);
  return byNewestFirst(
    Object.entries(blocked).map(([pubkey, entry]) => ({
      pubkey_hex: pubkey,
      added_at: (isPlainObject(entry) && typeof entry.added_at === 'number' ? entry.added_at : 0),
    })),
  );
}

export function isBlocked(pubkey: string): boolean {
  if (!pubkey) return false;
  return Object.prototype.hasOwnProperty.call(loadMap<BlockEntry>(BLOCKED_KEY), pubkey);
}

/** Blocks the peer now and removes it from the explicit contacts; the directory entry stays. */
export function blockPeer(pubkey: string): void {
  if (!pubkey) return;
  const blocked = loadMap<BlockEntry>(BLOCKED_KEY);
  blocked[pubkey] = { added_at: unixNow() };
  save(BLOCKED_KEY, blocked);
  removeFromContacts(pubkey);
}

/** Removes the block entry; true when one was removed. */
export function unblockPeer(pubkey: string): boolean {
  if (!pubkey) return false;
  const blocked = loadMap<BlockEntry>(BLOCKED_KEY);
  if (!Object.prototype.hasOwnProperty.call(blocked, pubkey)) return false;
  delete blocked[pubkey];
  save(BLOCKED_KEY, blocked);
  return true;
}

/** Removes the directory, the explicit contacts and the block list. */
export function wipeContactsAndBlocked(): void {
  removeKey(CONTACTS_KEY);
  removeKey(CONTACTS_EXPLICIT_KEY);
  removeKey(BLOCKED_KEY);
}
