import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { pbkdf2 } from '@noble/hashes/pbkdf2.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { describe, expect, it } from 'vitest';
import { AUTH_FAILURE, base64ToBytes, bytesToBase64, randomBytesSafe, utf8 } from '../../src/lib/crypto';
import { argon2idKey, decryptWithSecret, encryptWithSecret } from '../../src/lib/secretBlob';

/** The earlier (PBKDF2) format, which the client reads but no longer writes. */
function earlierBlob(plaintext: Uint8Array, secret: string, firstSaltByte?: number): string {
  const salt = randomBytesSafe(16);
  if (firstSaltByte !== undefined) salt[0] = firstSaltByte;
  const nonce = randomBytesSafe(24);
  const key = pbkdf2(sha256, utf8(secret), salt, { c: 200000, dkLen: 32 });
  return bytesToBase64(Uint8Array.from([...salt, ...nonce, ...xchacha20poly1305(key, nonce).encrypt(plaintext)]));
}

// Every derivation takes a few hundred milliseconds; a busy machine needs room.
describe('secret blobs', { timeout: 120_000 }, () => {
  const seed = Uint8Array.from({ length: 32 }, (_, i) => i);
  const blob = encryptWithSecret(seed, '123456');

  it('writes format byte 1, salt, nonce and ciphertext under the Argon2id key', () => {
    const bytes = base64ToBytes(blob);
    expect(bytes).toHaveLength(1 + 16 + 24 + 32 + 16);
    expect(bytes[0]).toBe(1);
    const key = argon2idKey('123456', bytes.subarray(1, 17));
    expect(xchacha20poly1305(key, bytes.subarray(17, 41)).decrypt(bytes.subarray(41))).toEqual(seed);
  });

  it('opens with the right secret only, with a fresh salt and nonce per blob', () => {
    expect(decryptWithSecret(blob, '123456')).toEqual(seed);
    expect(() => decryptWithSecret(blob, '123457')).toThrow(AUTH_FAILURE);
    const again = base64ToBytes(encryptWithSecret(seed, '123456'));
    expect(again.subarray(1, 41)).not.toEqual(base64ToBytes(blob).subarray(1, 41));
  });

  it('round-trips an empty plaintext and a non-ASCII passphrase', () => {
    const empty = encryptWithSecret(new Uint8Array(0), 'фраза 👋');
    expect(base64ToBytes(empty)).toHaveLength(57);
    expect(decryptWithSecret(empty, 'фраза 👋')).toEqual(new Uint8Array(0));
  });

  it('opens the earlier format, also when its first salt byte is 1', () => {
    expect(decryptWithSecret(earlierBlob(seed, '654321'), '654321')).toEqual(seed);
    const lookalike = earlierBlob(seed, '654321', 1);
    expect(decryptWithSecret(lookalike, '654321')).toEqual(seed);
    expect(() => decryptWithSecret(lookalike, '000000')).toThrow(AUTH_FAILURE);
  });

  it('reads a 56-byte blob starting with 1 as the earlier format', () => {
    const shortest = earlierBlob(new Uint8Array(0), '111111', 1);
    expect(base64ToBytes(shortest)).toHaveLength(56);
    expect(decryptWithSecret(shortest, '111111')).toEqual(new Uint8Array(0));
  });

  it.each([
    ['55 zero bytes', bytesToBase64(new Uint8Array(55)), 'blob too short'],
    ['the empty text', '', 'blob too short'],
    ['a lone format byte', bytesToBase64(Uint8Array.of(1)), 'blob too short'],
    ['text that is not Base64', 'not base64!', 'invalid base64'],
    ['not text', null, 'invalid base64'],
  ])('refuses %s', (_name, input, message) => {
    expect(() => decryptWithSecret(input as string, '123456')).toThrow(message);
  });

  it('fails after any single changed byte in format byte, salt, nonce, ciphertext or tag', () => {
    const bytes = base64ToBytes(blob);
    for (const index of [0, 1, 16, 17, 40, 41, bytes.length - 1]) {
      const tampered = Uint8Array.from(bytes);
      tampered[index] ^= 0x01;
      expect(() => decryptWithSecret(bytesToBase64(tampered), '123456'), `byte ${index}`).toThrow(AUTH_FAILURE);
    }
  });
});
