import { unixNow } from './clock';
import { clampExpiry, effectiveExpiry } from './message';
import type { Message } from './message';
import { applyReactionTo, isValidReactionChange, reactionOf } from './reactions';
import { getReadBurnSeconds } from './readBurn';
import { isPlainObject, readJson, writeJsonLogged } from './storage';

// The direct-conversation store: key "sivra.conv.v1", peer public key to
// conversation, every message decrypted. Each operation reads, changes and
// writes the whole value; nothing is cached between calls.
//
// Writes can fail (the store holds media inline and the origin's quota is
// small). Operations whose change matters report it: the ones without a
// natural result return whether the change is stored, the others leave the
// answer in `lastConversationWriteOk()` until the next operation. A message
// that could not be filed must not be acknowledged or sent.

export const CONVERSATIONS_KEY = 'sivra.conv.v1';

export type Conversation = {
  peer_pubkey: string;
  peer_username: string | null;
  peer_home_relay: string | null;
  messages: Message[];
  updated_at: number;
};

export type ConversationMap = Record<string, Conversation>;

let lastWriteOk = true;

/**
 * Whether the last operation of this store left its change in storage.
 * True after an operation that had nothing to write.
 */
export function lastConversationWriteOk(): boolean {
  return lastWriteOk;
}

/** The whole map; {} when absent or unreadable. */
export function loadConversations(): ConversationMap {
  lastWriteOk = true;
  const map = readJson(CONVERSATIONS_KEY);
  return isPlainObject(map) ? (map as ConversationMap) : {};
}

/** Writes the map; on failure logs "conversations save failed" and returns false. */
export function saveConversations(map: ConversationMap): boolean {
  lastWriteOk = writeJsonLogged(CONVERSATIONS_KEY, map, 'conversations save failed');
  return lastWriteOk;
}

function messagesOf(conversation: Conversation | undefined): Message[] {
  return conversation && Array.isArray(conversation.messages) ? conversation.messages : [];
}

/** Removes every message whose effective expiry has passed; saves only if one was removed. */
export function purgeExpired(map: ConversationMap): ConversationMap {
  const now = unixNow();
  let removed = false;
  for (const conversation of Object.values(map)) {
    if (!isPlainObject(conversation) || !Array.isArray(conversation.messages)) continue;
    const kept = conversation.messages.filter((message) => {
      const expiry = effectiveExpiry(message);
      return expiry === null || expiry > now;
    });
    if (kept.length !== conversation.messages.length) {
      conversation.messages = kept;
      removed = true;
    }
  }
  if (removed) saveConversations(map);
  return map;
}

function loadPurged(): ConversationMap {
  return purgeExpired(loadConversations());
}

/** All conversations, most recently updated first. */
export function listConversations(): Conversation[] {
  return Object.values(loadPurged())
    .filter(isPlainObject)
    .sort((a, b) => (b.updated_at || 0) - (a.updated_at || 0));
}

export function getConversation(peer: string): Conversation | null {
  const conversation = loadPurged()[peer];
  return isPlainObject(conversation) ? conversation : null;
}

function emptyConversation(peer: string, username: string | null, homeRelay: string | null, updatedAt: number): Conversation {
  return { peer_pubkey: peer, peer_username: username, peer_home_relay: homeRelay, messages: [], updated_at: updatedAt };
}

/**
 * Creates the conversation or refreshes its names. A known username is
 * replaced only by a different non-empty one, and cleared only with
 * `explicitNull`; a known home relay is never overwritten.
 */
export function ensureConversation(args: {
  peerPubkey: string;
  peerUsername?: string | null;
  peerHomeRelay?: string | null;
  explicitNull?: boolean;
}): Conversation {
  const { peerPubkey, peerUsername, peerHomeRelay, explicitNull = false } = args;
  const map = loadConversations();
  const existing = map[peerPubkey];
  if (!isPlainObject(existing)) {
    const created = emptyConversation(peerPubkey, peerUsername || null, peerHomeRelay || null, unixNow());
    map[peerPubkey] = created;
    saveConversations(map);
    return created;
  }
  let changed = false;
  if (peerUsername !== undefined) {
    if (peerUsername) {
      if (peerUsername !== existing.peer_username) {
        existing.peer_username = peerUsername;
        changed = true;
      }
    } else if (explicitNull && existing.peer_username != null) {
      existing.peer_username = null;
      changed = true;
    }
  }
  if (peerHomeRelay && !existing.peer_home_relay) {
    existing.peer_home_relay = peerHomeRelay;
    changed = true;
  }
  if (changed) saveConversations(map);
  return existing;
}

/**
 * Files a message at the end of the peer's conversation (created when
 * missing), capping its lifetime at 30 days after `ts`. No duplicate check:
 * callers ask `hasEnvelope` first. Returns whether the message is stored.
 */
export function appendMessage(peer: string, message: Message): boolean {
  const map = loadConversations();
  let conversation = map[peer];
  if (!isPlainObject(conversation)) {
    conversation = emptyConversation(peer, null, null, 0);
    map[peer] = conversation;
  }
  if (!Array.isArray(conversation.messages)) conversation.messages = [];
  clampExpiry(message);
  conversation.messages.push(message);
  conversation.updated_at = unixNow();
  return saveConversations(map);
}

function findMessage(map: ConversationMap, peer: string, match: (m: Message) => boolean): Message | null {
  return messagesOf(map[peer]).find((m) => isPlainObject(m) && match(m)) ?? null;
}

/**
 * Merges `fields` into the message with that id. Returns whether the change
 * is stored; false also when the conversation or message is missing.
 */
export function updateMessage(peer: string, messageId: string, fields: Partial<Message>): boolean {
  const map = loadConversations();
  const message = findMessage(map, peer, (m) => m.id === messageId);
  if (!message) return false;
  Object.assign(message, fields);
  return saveConversations(map);
}

function removeFirst(peer: string, match: (m: Message) => boolean): Message | null {
  const map = loadConversations();
  const messages = messagesOf(map[peer]);
  const index = messages.findIndex((m) => isPlainObject(m) && match(m));
  if (index < 0) return null;
  const [removed] = messages.splice(index, 1);
  saveConversations(map);
  return removed;
}

/** Removes the first message with that id; returns it, or null when missing. */
export function removeMessage(peer: string, messageId: string): Message | null {
  return removeFirst(peer, (m) => m.id === messageId);
}

/** Removes the first message with that envelope id; null for an empty id or when missing. */
export function removeMessageByEnvelope(peer: string, envelopeId: string): Message | null {
  lastWriteOk = true;
  if (!envelopeId) return null;
  return removeFirst(peer, (m) => m.envelope_id === envelopeId);
}

/** True when the conversation holds a message with that envelope id (no purge). */
export function hasEnvelope(peer: string, envelopeId: string): boolean {
  if (!envelopeId) return false;
  return findMessage(loadConversations(), peer, (m) => m.envelope_id === envelopeId) !== null;
}

/** Removes the conversation; returns whether storage no longer holds it. */
export function deleteConversation(peer: string): boolean {
  const map = loadConversations();
  if (!Object.prototype.hasOwnProperty.call(map, peer)) return true;
  delete map[peer];
  return saveConversations(map);
}

/**
 * Stamps `read_at` on every unread incoming message and, with read-burn on,
 * a `read_burn_at` where none is set. Returns whether the stamps are stored.
 */
export function markConversationRead(peer: string): boolean {
  const map = loadConversations();
  const conversation = map[peer];
  if (!isPlainObject(conversation)) return true;
  const burnSeconds = getReadBurnSeconds();
  const now = unixNow();
  let changed = false;
  for (const message of messagesOf(conversation)) {
    if (!isPlainObject(message) || message.direction !== 'in' || message.read_at) continue;
    message.read_at = now;
    if (burnSeconds > 0 && !message.read_burn_at) message.read_burn_at = now + burnSeconds;
    changed = true;
  }
  return changed ? saveConversations(map) : true;
}

/** Applies the peer's read receipt to an outgoing message; null when nothing changed. */
export function markOutgoingRead(peer: string, envelopeId: string): Message | null {
  lastWriteOk = true;
  if (!peer || !envelopeId) return null;
  const map = loadConversations();
  const message = findMessage(map, peer, (m) => m.direction === 'out' && m.envelope_id === envelopeId);
  if (!message || message.read_at) return null;
  message.read_at = unixNow();
  const burnSeconds = getReadBurnSeconds();
  if (burnSeconds > 0 && !message.read_burn_at) message.read_burn_at = message.read_at + burnSeconds;
  saveConversations(map);
  return message;
}

/** Incoming messages without `read_at`, after the purge; 0 without a conversation. */
export function conversationUnreadCount(peer: string): number {
  const conversation = getConversation(peer);
  return messagesOf(conversation ?? undefined).filter(
    (m) => isPlainObject(m) && m.direction === 'in' && !m.read_at,
  ).length;
}

/**
 * Changes one reactor's reaction on the message with `envelope_id` = target
 * (either direction). Returns the message, or null when refused or missing.
 */
export function applyReaction(
  peer: string,
  targetEnvelopeId: string,
  emoji: string,
  op: string,
  reactor: string,
): Message | null {
  lastWriteOk = true;
  if (!peer || !targetEnvelopeId || !reactor || !isValidReactionChange(emoji, op)) return null;
  const map = loadConversations();
  const message = findMessage(map, peer, (m) => m.envelope_id === targetEnvelopeId);
  if (!message) return null;
  applyReactionTo(message, emoji, op, reactor);
  saveConversations(map);
  return message;
}

/** The emoji under which `reactor` is listed on the target message, or null. */
export function myReactionOn(peer: string, targetEnvelopeId: string, reactor: string): string | null {
  if (!peer || !targetEnvelopeId || !reactor) return null;
  const message = findMessage(loadConversations(), peer, (m) => m.envelope_id === targetEnvelopeId);
  return message ? reactionOf(message, reactor) : null;
}

export { effectiveExpiry } from './message';
export { getReadBurnSeconds, setReadBurnSeconds } from './readBurn';
