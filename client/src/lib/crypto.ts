// The account key and everything built on it: encodings, the 24 recovery words,
// canonical JSON, Ed25519 signatures, X25519 conversions and the blob formats that
// leave the machine (pairwise, sealed, mail and keyed blobs).
//
// Every function is pure and synchronous; the only outside input is the platform's
// secure random source. Failures are thrown as Error objects whose message is the
// text callers and the relay's library compare against.
import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { ed25519, x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256, sha512 } from '@noble/hashes/sha2.js';
import { entropyToMnemonic, mnemonicToEntropy } from '@scure/bip39';
import { wordlist as englishWords } from '@scure/bip39/wordlists/english.js';
import { canonicalJson, deepCanonicalJson } from './canonicalJson';
import { base64ToBytes, bytesToBase64, bytesToHex, hexToBytes, utf8, utf8Decode } from './encoding';

export { base64ToBytes, bytesToBase64, bytesToHex, hexToBytes, utf8, utf8Decode };
export { canonicalJson, deepCanonicalJson };

export type Identity = {
  seed: Uint8Array;
  mnemonic: string;
  pubkeyHex: string;
};

/** Message of every AEAD refusal (wrong key, wrong nonce, altered bytes). */
export const AUTH_FAILURE = 'authentication failed';

const NONCE_LENGTH = 24;
const TAG_LENGTH = 16;
const KEY_LENGTH = 32;
const EPK_LENGTH = 32;
const MIN_PAIRWISE_BLOB = NONCE_LENGTH + TAG_LENGTH;
const MIN_EPHEMERAL_BLOB = EPK_LENGTH + NONCE_LENGTH + TAG_LENGTH;
const INVALID_MNEMONIC = 'Невалідна 24-словна фраза';

// --- randomness and hashing ----------------------------------------------------

const RANDOM_CHUNK = 65536; // getRandomValues refuses larger requests

export function randomBytesSafe(n = 32): Uint8Array {
  if (!Number.isSafeInteger(n) || n < 0) throw new Error('random byte count must be a non-negative integer');
  const source = globalThis.crypto;
  if (!source || typeof source.getRandomValues !== 'function') {
    throw new Error('secure random source unavailable');
  }
  const out = new Uint8Array(n);
  for (let offset = 0; offset < n; offset += RANDOM_CHUNK) {
    source.getRandomValues(out.subarray(offset, Math.min(n, offset + RANDOM_CHUNK)));
  }
  return out;
}

export function sha256Bytes(bytes: Uint8Array): Uint8Array {
  return sha256(bytes);
}

export function generateSymmetricKey(): Uint8Array {
  return randomBytesSafe(KEY_LENGTH);
}

// --- identity and signatures -------------------------------------------------------

export function publicKeyFromSeed(seed: Uint8Array): Uint8Array {
  return ed25519.getPublicKey(seed);
}

export function sign(seed: Uint8Array, message: Uint8Array): string {
  return bytesToHex(ed25519.sign(message, seed));
}

/** Strict RFC 8032 verification; any malformed input is simply "not valid". */
export function verifySignature(signature: Uint8Array, message: Uint8Array, publicKey: Uint8Array): boolean {
  try {
    if (signature.length !== 64 || publicKey.length !== 32) return false;
    return ed25519.verify(signature, message, publicKey, { zip215: false });
  } catch {
    return false;
  }
}

export function signAuthChallenge(args: {
  seed: Uint8Array;
  pubkeyHex: string;
  challengeHex: string;
  timestamp: number;
}): string {
  const statement = {
    sivra_auth: 'v1',
    challenge: args.challengeHex,
    pubkey: args.pubkeyHex,
    timestamp: args.timestamp,
  };
  return sign(args.seed, canonicalJson(statement));
}

export function signEnvelope(args: {
  seed: Uint8Array;
  fromHex: string;
  toHex: string;
  ts: number;
  ttl: number;
  blobB64: string;
}): string {
  const statement = { blob: args.blobB64, from: args.fromHex, to: args.toHex, ts: args.ts, ttl: args.ttl };
  return sign(args.seed, canonicalJson(statement));
}

function identityFromSeed(seed: Uint8Array, mnemonic: string): Identity {
  return { seed, mnemonic, pubkeyHex: bytesToHex(publicKeyFromSeed(seed)) };
}

export function generateIdentity(): Identity {
  const seed = randomBytesSafe(32);
  return identityFromSeed(seed, entropyToMnemonic(seed, englishWords));
}

export function identityFromMnemonic(phrase: string): Identity {
  if (typeof phrase !== 'string') throw new Error(INVALID_MNEMONIC);
  const normalised = phrase.trim().toLowerCase().replace(/\s+/g, ' ');
  if (normalised.split(' ').length !== 24) throw new Error(INVALID_MNEMONIC);
  let seed: Uint8Array;
  try {
    seed = mnemonicToEntropy(normalised, englishWords);
  } catch {
    throw new Error(INVALID_MNEMONIC);
  }
  if (seed.length !== 32) throw new Error(INVALID_MNEMONIC);
  return identityFromSeed(seed, normalised);
}

export function mnemonicFromSeed(seed: Uint8Array | string): string {
  const bytes = typeof seed === 'string' ? hexToBytes(seed) : seed;
  return entropyToMnemonic(bytes, englishWords);
}

// --- X25519 conversions ---------------------------------------------------------------

/** The clamped Ed25519 scalar of the seed, usable as an X25519 private key. */
export function x25519SecretFromSeed(seed: Uint8Array): Uint8Array {
  const scalar = sha512(seed).slice(0, 32);
  scalar[0] &= 248;
  scalar[31] &= 127;
  scalar[31] |= 64;
  return scalar;
}

/** Birational map u = (1 + y) / (1 - y); throws for bytes that are not an Ed25519 point. */
export function x25519PublicFromEd25519(edPublicKey: Uint8Array): Uint8Array {
  try {
    if (!(edPublicKey instanceof Uint8Array) || edPublicKey.length !== 32) throw new Error();
    return ed25519.utils.toMontgomery(edPublicKey);
  } catch {
    throw new Error('invalid public key');
  }
}

/** X25519 that refuses low-order peers (an all-zero shared secret). */
function agree(secret: Uint8Array, peerPublic: Uint8Array, failure: string): Uint8Array {
  let shared: Uint8Array;
  try {
    shared = x25519.getSharedSecret(secret, peerPublic);
  } catch {
    throw new Error(failure);
  }
  if (shared.every((byte) => byte === 0)) throw new Error(failure);
  return shared;
}

function convertedPeerKey(pubkeyHex: string, failure: string): Uint8Array {
  try {
    return x25519PublicFromEd25519(hexToBytes(pubkeyHex));
  } catch {
    throw new Error(failure);
  }
}

function hkdf32(ikm: Uint8Array, salt: Uint8Array, label: string): Uint8Array {
  return hkdf(sha256, ikm, salt, utf8(label), 32);
}

// --- AEAD ----------------------------------------------------------------------------

function seal(key: Uint8Array, plaintext: Uint8Array): { nonce: Uint8Array; ciphertext: Uint8Array } {
  const nonce = randomBytesSafe(NONCE_LENGTH);
  return { nonce, ciphertext: xchacha20poly1305(key, nonce).encrypt(plaintext) };
}

function open(key: Uint8Array, nonce: Uint8Array, ciphertext: Uint8Array): Uint8Array {
  try {
    return xchacha20poly1305(key, nonce).decrypt(ciphertext);
  } catch {
    throw new Error(AUTH_FAILURE);
  }
}

function concat(...parts: Uint8Array[]): Uint8Array {
  const out = new Uint8Array(parts.reduce((total, part) => total + part.length, 0));
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

// --- pairwise blobs ---------------------------------------------------------------------

type PairArgs = { seed: Uint8Array; myPubkeyHex: string; peerPubkeyHex: string };

export function deriveSharedKey({ seed, myPubkeyHex, peerPubkeyHex }: PairArgs): Uint8Array {
  const shared = agree(x25519SecretFromSeed(seed), convertedPeerKey(peerPubkeyHex, 'invalid peer key'), 'invalid peer key');
  const mine = hexToBytes(myPubkeyHex);
  const peer = hexToBytes(peerPubkeyHex);
  const salt = myPubkeyHex.toLowerCase() < peerPubkeyHex.toLowerCase() ? concat(mine, peer) : concat(peer, mine);
  return hkdf32(shared, salt, 'sivra-dm-v1');
}

export function encryptForPeer(args: PairArgs & { plaintext: string }): string {
  const { nonce, ciphertext } = seal(deriveSharedKey(args), utf8(args.plaintext));
  return bytesToBase64(concat(nonce, ciphertext));
}

export function decryptFromPeer(args: PairArgs & { blobB64: string }): string {
  const blob = base64ToBytes(args.blobB64);
  if (blob.length < MIN_PAIRWISE_BLOB) throw new Error('blob too short');
  const key = deriveSharedKey(args);
  return utf8Decode(open(key, blob.subarray(0, NONCE_LENGTH), blob.subarray(NONCE_LENGTH)));
}

// --- ephemeral-key blobs (sealed sender and mail) -----------------------------------------

function ephemeralKey(recipientX25519: Uint8Array, label: string, failure: string) {
  const esk = randomBytesSafe(32);
  const epk = x25519.getPublicKey(esk);
  const key = hkdf32(agree(esk, recipientX25519, failure), epk, label);
  return { epk, key };
}

function openEphemeral(seed: Uint8Array, blob: Uint8Array, label: string): { epk: Uint8Array; plaintext: Uint8Array } {
  const epk = blob.subarray(0, EPK_LENGTH);
  const nonce = blob.subarray(EPK_LENGTH, EPK_LENGTH + NONCE_LENGTH);
  const key = hkdf32(agree(x25519SecretFromSeed(seed), epk, AUTH_FAILURE), epk, label);
  return { epk, plaintext: open(key, nonce, blob.subarray(EPK_LENGTH + NONCE_LENGTH)) };
}

export type SealedEnvelope = { blobB64: string; deleteKeyHex: string; deleteKeyHashHex: string };
export type SealedOpened = { senderPubkeyHex: string; ts: unknown; payload: unknown };

function sealedStatement(epkHex: string, to: string, ts: unknown, payload: unknown): Uint8Array {
  return utf8(deepCanonicalJson({ epk: epkHex, to, ts, payload }));
}

function earlierSealedStatement(to: string, ts: unknown, payload: unknown): Uint8Array {
  return utf8(deepCanonicalJson({ to, ts, payload }));
}

export function sealedEncrypt(args: PairArgs & { payload: unknown; to: string; ts: number }): SealedEnvelope {
  const recipient = convertedPeerKey(args.peerPubkeyHex, 'invalid peer key');
  const { epk, key } = ephemeralKey(recipient, 'sivra-sealed-v1', 'invalid peer key');
  const sig = sign(args.seed, sealedStatement(bytesToHex(epk), args.to, args.ts, args.payload));
  const inner = deepCanonicalJson({ sender: args.myPubkeyHex, ts: args.ts, payload: args.payload, sig, v: 2 });
  const { nonce, ciphertext } = seal(key, utf8(inner));
  const deleteKey = randomBytesSafe(32);
  return {
    blobB64: bytesToBase64(concat(epk, nonce, ciphertext)),
    deleteKeyHex: bytesToHex(deleteKey),
    deleteKeyHashHex: bytesToHex(sha256(deleteKey)),
  };
}

function parseInnerRecord(text: string): Record<string, unknown> {
  let inner: unknown;
  try {
    inner = JSON.parse(text);
  } catch {
    throw new Error('sealed inner malformed');
  }
  if (inner === null || typeof inner !== 'object' || Array.isArray(inner)) throw new Error('sealed inner malformed');
  const record = inner as Record<string, unknown>;
  const present = (name: string) => Object.hasOwn(record, name);
  const nonEmptyText = (value: unknown) => typeof value === 'string' && value.length > 0;
  if (!nonEmptyText(record.sender) || !nonEmptyText(record.sig) || !present('payload') || !present('ts')) {
    throw new Error('sealed inner malformed');
  }
  return record;
}

function decodedOrEmpty(hex: string): Uint8Array {
  try {
    return hexToBytes(hex);
  } catch {
    return new Uint8Array(0);
  }
}

export function sealedDecrypt(args: { seed: Uint8Array; myPubkeyHex: string; blobB64: string; to: string }): SealedOpened {
  const blob = base64ToBytes(args.blobB64);
  if (blob.length < MIN_EPHEMERAL_BLOB) throw new Error('sealed blob too short');
  const { epk, plaintext } = openEphemeral(args.seed, blob, 'sivra-sealed-v1');
  const inner = parseInnerRecord(utf8Decode(plaintext));
  const sender = inner.sender as string;
  const signature = decodedOrEmpty(inner.sig as string);
  const senderKey = decodedOrEmpty(sender);
  const valid =
    verifySignature(signature, sealedStatement(bytesToHex(epk), args.to, inner.ts, inner.payload), senderKey) ||
    (!Object.hasOwn(inner, 'v') &&
      verifySignature(signature, earlierSealedStatement(args.to, inner.ts, inner.payload), senderKey));
  if (!valid) throw new Error('sealed signature invalid');
  // The sender may write its key in any hex case and the signature still checks;
  // report the one lowercase form so block lists and conversations match it.
  return { senderPubkeyHex: bytesToHex(senderKey), ts: inner.ts, payload: inner.payload };
}

// --- mail blobs ------------------------------------------------------------------------------

export function mailSeal(args: { recipientPubkeyHex: string; payload: object }): string {
  const recipient = convertedPeerKey(args.recipientPubkeyHex, 'invalid recipient key');
  const { epk, key } = ephemeralKey(recipient, 'sivra-mail-v1', 'invalid recipient key');
  const { nonce, ciphertext } = seal(key, utf8(JSON.stringify(args.payload)));
  return bytesToBase64(concat(epk, nonce, ciphertext));
}

export function mailOpen(args: { seed: Uint8Array; blobB64: string }): Record<string, unknown> {
  const blob = base64ToBytes(args.blobB64);
  if (blob.length < MIN_EPHEMERAL_BLOB) throw new Error('mail blob too short');
  const { plaintext } = openEphemeral(args.seed, blob, 'sivra-mail-v1');
  let payload: unknown;
  try {
    payload = JSON.parse(utf8Decode(plaintext));
  } catch {
    throw new Error('not an email payload');
  }
  if (payload === null || typeof payload !== 'object' || (payload as { kind?: unknown }).kind !== 'email') {
    throw new Error('not an email payload');
  }
  return payload as Record<string, unknown>;
}

// --- keyed blobs and backup keys -----------------------------------------------------------------

export function deviceBackupKey(seed: Uint8Array): Uint8Array {
  return hkdf32(seed, new Uint8Array(0), 'sivra-backup-v1');
}

export function mailBackupKey(seed: Uint8Array): Uint8Array {
  return hkdf32(seed, new Uint8Array(0), 'sivra-mail-backup-v1');
}

function checkKey(key: Uint8Array): void {
  if (!(key instanceof Uint8Array) || key.length !== KEY_LENGTH) throw new Error('key must be 32 bytes');
}

export function encryptWithKey(key: Uint8Array, plaintext: Uint8Array): string {
  checkKey(key);
  const { nonce, ciphertext } = seal(key, plaintext);
  return bytesToBase64(concat(nonce, ciphertext));
}

export function decryptWithKey(key: Uint8Array, blobB64: string): Uint8Array {
  checkKey(key);
  const blob = base64ToBytes(blobB64);
  if (blob.length < MIN_PAIRWISE_BLOB) throw new Error('blob too short');
  return open(key, blob.subarray(0, NONCE_LENGTH), blob.subarray(NONCE_LENGTH));
}

export function encryptStringWithKey(key: Uint8Array, text: string): string {
  return encryptWithKey(key, utf8(text));
}

export function decryptStringWithKey(key: Uint8Array, blobB64: string): string {
  return utf8Decode(decryptWithKey(key, blobB64));
}
