// Secret blobs: bytes encrypted under a key stretched from a PIN or passphrase.
//
// Current format (written):  0x01 | salt 16 | nonce 24 | XChaCha20-Poly1305 ciphertext+tag
//   key = Argon2id v0x13, 3 passes, 16 MiB, parallelism 1, 32 bytes.
// Earlier format (read only): salt 16 | nonce 24 | ciphertext+tag
//   key = PBKDF2-HMAC-SHA-256, 200000 iterations, 32 bytes.
//
// Both derivations are deliberately slow and block the calling thread.
import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { argon2id } from '@noble/hashes/argon2.js';
import { pbkdf2 } from '@noble/hashes/pbkdf2.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { AUTH_FAILURE, randomBytesSafe } from './crypto';
import { base64ToBytes, bytesToBase64, utf8 } from './encoding';

export const SECRET_BLOB_FORMAT = 1;
const SALT_LENGTH = 16;
const NONCE_LENGTH = 24;
const TAG_LENGTH = 16;
const MIN_CURRENT_BLOB = 1 + SALT_LENGTH + NONCE_LENGTH + TAG_LENGTH; // 57
const MIN_EARLIER_BLOB = SALT_LENGTH + NONCE_LENGTH + TAG_LENGTH; // 56

export const ARGON2ID_PARAMS = { t: 3, m: 16384, p: 1, dkLen: 32, version: 0x13 } as const;
export const PBKDF2_ITERATIONS = 200000;

export function argon2idKey(secret: string, salt: Uint8Array): Uint8Array {
  return argon2id(utf8(secret), salt, ARGON2ID_PARAMS);
}

export function pbkdf2Key(secret: string, salt: Uint8Array): Uint8Array {
  return pbkdf2(sha256, utf8(secret), salt, { c: PBKDF2_ITERATIONS, dkLen: 32 });
}

export function encryptWithSecret(plaintext: Uint8Array, secret: string): string {
  const salt = randomBytesSafe(SALT_LENGTH);
  const nonce = randomBytesSafe(NONCE_LENGTH);
  const ciphertext = xchacha20poly1305(argon2idKey(secret, salt), nonce).encrypt(plaintext);
  const blob = new Uint8Array(1 + SALT_LENGTH + NONCE_LENGTH + ciphertext.length);
  blob[0] = SECRET_BLOB_FORMAT;
  blob.set(salt, 1);
  blob.set(nonce, 1 + SALT_LENGTH);
  blob.set(ciphertext, 1 + SALT_LENGTH + NONCE_LENGTH);
  return bytesToBase64(blob);
}

/**
 * Opens either format. A blob that looks current but does not open is retried as
 * the earlier format, since an earlier blob's first salt byte may happen to be 1.
 * A wrong secret and damaged bytes fail alike, with the authentication failure.
 */
export function decryptWithSecret(blobB64: string, secret: string): Uint8Array {
  const blob = base64ToBytes(blobB64);
  if (blob[0] === SECRET_BLOB_FORMAT && blob.length >= MIN_CURRENT_BLOB) {
    const salt = blob.subarray(1, 1 + SALT_LENGTH);
    const nonce = blob.subarray(1 + SALT_LENGTH, 1 + SALT_LENGTH + NONCE_LENGTH);
    try {
      return xchacha20poly1305(argon2idKey(secret, salt), nonce).decrypt(blob.subarray(1 + SALT_LENGTH + NONCE_LENGTH));
    } catch {
      // fall through to the earlier format
    }
  }
  if (blob.length < MIN_EARLIER_BLOB) throw new Error('blob too short');
  const salt = blob.subarray(0, SALT_LENGTH);
  const nonce = blob.subarray(SALT_LENGTH, SALT_LENGTH + NONCE_LENGTH);
  try {
    return xchacha20poly1305(pbkdf2Key(secret, salt), nonce).decrypt(blob.subarray(SALT_LENGTH + NONCE_LENGTH));
  } catch {
    throw new Error(AUTH_FAILURE);
  }
}
