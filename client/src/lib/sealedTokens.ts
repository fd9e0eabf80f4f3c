// Delivery tokens for sealed-sender messages. The user issues one token per
// peer (registered with the own relay by its hash) and keeps the tokens peers
// issued; holding a peer's token lets messages to that peer go sealed.
import { bytesToHex, hexToBytes, randomBytesSafe, sha256Bytes } from './crypto';
import { errorStatus } from './relayError';
import { registerInboxToken, revokeInboxToken } from './relayApi';
import { sendControlDirect } from './directSend';
import { isPlainObject, readJson, readText, writeJsonLogged } from './storage';

export const MY_TOKENS_KEY = 'sivra.sealed.my_tokens.v2';
export const LEGACY_TOKEN_KEY = 'sivra.sealed.my_token.v1';
export const PEER_TOKENS_KEY = 'sivra.sealed.peer_tokens.v1';
export const TOKEN_SENT_KEY = 'sivra.sealed.token_sent.v1';

const TOKEN_PATTERN = /^[0-9a-f]{64}$/;

function loadMap<T>(key: string): Record<string, T> {
  const value = readJson(key);
  return isPlainObject(value) ? (value as Record<string, T>) : {};
}

function saveMap(key: string, map: Record<string, unknown>): boolean {
  return writeJsonLogged(key, map, 'sealed token save failed:');
}

/** True for a token of 64 lowercase hex characters. */
export function isWellFormedToken(token: unknown): token is string {
  return typeof token === 'string' && TOKEN_PATTERN.test(token);
}

/** Hex SHA-256 of the token's 32 bytes; what the relay is given. */
export function tokenHash(tokenHex: string): string {
  return bytesToHex(sha256Bytes(hexToBytes(tokenHex)));
}

// --- tokens peers issued to the user ---------------------------------------------------

export function getPeerToken(peer: string): string | null {
  if (!peer) return null;
  const token = loadMap<unknown>(PEER_TOKENS_KEY)[peer];
  return typeof token === 'string' && token !== '' ? token : null;
}

export function setPeerToken(peer: string, token: string): void {
  if (!peer || !token) return;
  const map = loadMap<string>(PEER_TOKENS_KEY);
  map[peer] = token;
  saveMap(PEER_TOKENS_KEY, map);
}

export function canSealTo(peer: string): boolean {
  return getPeerToken(peer) !== null;
}

export function forgetPeerToken(peer: string): void {
  const map = loadMap<string>(PEER_TOKENS_KEY);
  if (!(peer in map)) return;
  delete map[peer];
  saveMap(PEER_TOKENS_KEY, map);
}

// --- the user's own tokens ----------------------------------------------------------------

/** The user's token for `peer`, created if needed and registered again; null on failure. */
export async function ensureMyTokenFor(peer: string): Promise<string | null> {
  if (!peer) return null;
  const map = loadMap<string>(MY_TOKENS_KEY);
  let token = map[peer];
  if (!isWellFormedToken(token)) {
    token = bytesToHex(randomBytesSafe(32));
    map[peer] = token;
    // A token that cannot be stored must not be handed out: the user could
    // never revoke it.
    if (!saveMap(MY_TOKENS_KEY, map)) return null;
  }
  try {
    await registerInboxToken(tokenHash(token));
    return token;
  } catch (err) {
    if (errorStatus(err) !== 404) console.warn('registerInboxToken (per-contact) failed:', err);
    return null;
  }
}

/** Revokes the user's token for `peer` at the relay (best effort) and forgets it. */
export async function revokeMyTokenFor(peer: string): Promise<void> {
  const map = loadMap<string>(MY_TOKENS_KEY);
  const token = map[peer];
  if (!token) return;
  try {
    await revokeInboxToken(tokenHash(token));
  } catch (err) {
    console.warn('revokeInboxToken failed:', err);
  }
  const fresh = loadMap<string>(MY_TOKENS_KEY);
  delete fresh[peer];
  saveMap(MY_TOKENS_KEY, fresh);
}

/** Registers the single token of the earlier storage format again, when one is stored. */
export async function ensureLegacyToken(): Promise<string | null> {
  const token = readText(LEGACY_TOKEN_KEY);
  if (!token) return null;
  try {
    await registerInboxToken(tokenHash(token.trim()));
    return token;
  } catch {
    return null;
  }
}

// --- when the user's token was last sent to each peer ---------------------------------------

export function tokenSentAt(peer: string): number | null {
  const value = loadMap<unknown>(TOKEN_SENT_KEY)[peer];
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

export function recordTokenSent(peer: string, atMs: number): void {
  const map = loadMap<number>(TOKEN_SENT_KEY);
  map[peer] = atMs;
  saveMap(TOKEN_SENT_KEY, map);
}

// --- sharing the user's token with a peer ----------------------------------------------------

export const TOKEN_SHARE_INTERVAL_MS = 24 * 3600 * 1000;
const TOKEN_MESSAGE_TTL_S = 86400;

/**
 * Sends the user's token for the peer as a "sealed_token" control message,
 * at most once per 24 hours. Never throws.
 */
export async function maybeShareSealedToken(args: {
  seed: Uint8Array;
  myPubkeyHex: string;
  peerPubkeyHex: string;
}): Promise<void> {
  try {
    const token = await ensureMyTokenFor(args.peerPubkeyHex);
    if (!token) return;
    const sentAt = tokenSentAt(args.peerPubkeyHex);
    const nowMs = Date.now();
    if (sentAt !== null && nowMs - sentAt < TOKEN_SHARE_INTERVAL_MS) return;
    await sendControlDirect({
      seed: args.seed,
      myPubkeyHex: args.myPubkeyHex,
      peerPubkeyHex: args.peerPubkeyHex,
      plaintext: JSON.stringify({ kind: 'sealed_token', token }),
      ts: Math.floor(nowMs / 1000),
      ttl: TOKEN_MESSAGE_TTL_S,
    });
    recordTokenSent(args.peerPubkeyHex, Date.now());
  } catch (err) {
    console.warn('maybeShareSealedToken failed (non-fatal):', err);
  }
}
