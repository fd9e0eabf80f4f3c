// Checks the client against the shared byte-compatibility vectors in conformance/vectors:
// published vectors, deterministic cross vectors, and blobs made by this client (ts-made.json)
// and by the relay's C++ library (cpp-made.json, checked once that file exists).
import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { describe, expect, it } from 'vitest';
import {
  bytesToHex,
  canonicalJson,
  decryptFromPeer,
  decryptWithKey,
  deepCanonicalJson,
  deriveSharedKey,
  deviceBackupKey,
  encryptForPeer,
  hexToBytes,
  identityFromMnemonic,
  mailBackupKey,
  mailOpen,
  mailSeal,
  mnemonicFromSeed,
  publicKeyFromSeed,
  sealedDecrypt,
  sealedEncrypt,
  sign,
  utf8,
  utf8Decode,
  verifySignature,
  x25519PublicFromEd25519,
  x25519SecretFromSeed,
} from '../../src/lib/crypto';
import { argon2idKey, decryptWithSecret, pbkdf2Key } from '../../src/lib/secretBlob';

const vectorsDir = fileURLToPath(new URL('../../../conformance/vectors/', import.meta.url));
// eslint-disable-next-line @typescript-eslint/no-explicit-any
type Json = any;
const load = (name: string): Json => JSON.parse(readFileSync(vectorsDir + name, 'utf8'));

describe('published vectors', () => {
  const published = load('published.json');

  it.each(published.bip39_english as Json[])('BIP39 words of $entropy_hex', ({ entropy_hex, mnemonic }) => {
    expect(mnemonicFromSeed(entropy_hex)).toBe(mnemonic);
    expect(bytesToHex(identityFromMnemonic(mnemonic).seed)).toBe(entropy_hex);
  });

  it.each(published.ed25519 as Json[])('Ed25519: $source', ({ seed_hex, pubkey_hex, message_hex, signature_hex }) => {
    const seed = hexToBytes(seed_hex);
    expect(bytesToHex(publicKeyFromSeed(seed))).toBe(pubkey_hex);
    expect(sign(seed, hexToBytes(message_hex))).toBe(signature_hex);
    expect(verifySignature(hexToBytes(signature_hex), hexToBytes(message_hex), hexToBytes(pubkey_hex))).toBe(true);
  });

  it.each(published.hkdf_sha256 as Json[])('HKDF-SHA-256: $source', (v) => {
    const okm = hkdf(sha256, hexToBytes(v.ikm_hex), hexToBytes(v.salt_hex), hexToBytes(v.info_hex), v.length);
    expect(bytesToHex(okm)).toBe(v.okm_hex);
  });

  it.each(published.xchacha20poly1305 as Json[])('XChaCha20-Poly1305: $source', (v) => {
    const cipher = xchacha20poly1305(hexToBytes(v.key_hex), hexToBytes(v.nonce_hex), hexToBytes(v.aad_hex));
    expect(bytesToHex(cipher.encrypt(hexToBytes(v.plaintext_hex)))).toBe(v.ciphertext_hex + v.tag_hex);
  });

  it.each(published.argon2id as Json[])('Argon2id of "$password_utf8"', (v) => {
    expect([v.version, v.passes, v.memory_kib, v.parallelism, v.length]).toEqual([0x13, 3, 16384, 1, 32]);
    expect(bytesToHex(argon2idKey(v.password_utf8, utf8(v.salt_utf8)))).toBe(v.key_hex);
  }, 60_000);

  it.each((published.pbkdf2_sha256 as Json[]).filter((v) => v.iterations === 200000))(
    'PBKDF2-SHA-256 of "$password_utf8"',
    (v) => {
      expect(bytesToHex(pbkdf2Key(v.password_utf8, utf8(v.salt_utf8)))).toBe(v.key_hex);
    },
    60_000,
  );
});

describe('identity vectors', () => {
  const vectors = load('identity.json');
  const byName = Object.fromEntries((vectors.identities as Json[]).map((v) => [v.name, v]));

  it.each(vectors.identities as Json[])('identity $name', (v) => {
    const seed = hexToBytes(v.seed_hex);
    expect(bytesToHex(publicKeyFromSeed(seed))).toBe(v.pubkey_hex);
    expect(mnemonicFromSeed(seed)).toBe(v.mnemonic);
    expect(identityFromMnemonic(v.mnemonic)).toEqual({ seed, mnemonic: v.mnemonic, pubkeyHex: v.pubkey_hex });
    expect(bytesToHex(x25519SecretFromSeed(seed))).toBe(v.x25519_secret_hex);
    expect(bytesToHex(x25519PublicFromEd25519(hexToBytes(v.pubkey_hex)))).toBe(v.x25519_public_hex);
    expect(bytesToHex(deviceBackupKey(seed))).toBe(v.device_backup_key_hex);
    expect(bytesToHex(mailBackupKey(seed))).toBe(v.mail_backup_key_hex);
  });

  it.each(vectors.shared_keys as Json[])('pairwise key of $a and $b, both ways', ({ a, b, key_hex }) => {
    const [first, second] = [byName[a], byName[b]];
    const derive = (me: Json, peer: Json) =>
      bytesToHex(deriveSharedKey({ seed: hexToBytes(me.seed_hex), myPubkeyHex: me.pubkey_hex, peerPubkeyHex: peer.pubkey_hex }));
    expect(derive(first, second)).toBe(key_hex);
    expect(derive(second, first)).toBe(key_hex);
  });

  it.each(vectors.invalid_peer_keys as Json[])('refuses peer key: $note', ({ pubkey_hex }) => {
    const alice = byName.alice;
    const pair = { seed: hexToBytes(alice.seed_hex), myPubkeyHex: alice.pubkey_hex, peerPubkeyHex: pubkey_hex };
    expect(() => deriveSharedKey(pair)).toThrow('invalid peer key');
    expect(() => encryptForPeer({ ...pair, plaintext: '' })).toThrow('invalid peer key');
    expect(() => sealedEncrypt({ ...pair, payload: {}, to: pubkey_hex, ts: 0 })).toThrow('invalid peer key');
    expect(() => mailSeal({ recipientPubkeyHex: pubkey_hex, payload: { kind: 'email' } })).toThrow('invalid recipient key');
  });
});

describe('statement vectors', () => {
  const vectors = load('statements.json');

  it.each(vectors.signed_statements as Json[])('$kind statement ($form form)', (v) => {
    const text = v.form === 'flat' ? utf8Decode(canonicalJson(v.fields)) : deepCanonicalJson(v.fields);
    expect(text).toBe(v.text);
    expect(sign(hexToBytes(v.signer_seed_hex), utf8(v.text))).toBe(v.signature_hex);
    expect(verifySignature(hexToBytes(v.signature_hex), utf8(v.text), hexToBytes(v.signer_pubkey_hex))).toBe(true);
  });

  it.each(vectors.canonical_json as Json[])('canonicalJson → $text', ({ input, text }) => {
    expect(utf8Decode(canonicalJson(input))).toBe(text);
  });

  it.each(vectors.deep_canonical_json as Json[])('deepCanonicalJson → $text', ({ input, text }) => {
    expect(deepCanonicalJson(input)).toBe(text);
  });
});

/** Expects `run` to give `entry`'s expected result, or to fail with its `error` text. */
function expectOutcome(entry: Json, run: () => unknown, expected: () => unknown) {
  if (entry.error !== undefined) expect(run).toThrow(entry.error);
  else expect(run()).toEqual(expected());
}

function describeMadeBlobs(fileName: string) {
  const path = vectorsDir + fileName;
  const present = existsSync(path);
  const data: Json = present ? load(fileName) : {};
  const section = (name: string): Json[] => (Array.isArray(data[name]) ? data[name] : []);
  const cases = (name: string) => section(name).map((entry, index) => [`#${index} ${entry.note ?? ''}`, entry]);
  const label = `blobs in ${fileName}`;

  describe.skipIf(!present)(label, { timeout: 120_000 }, () => {
    it('holds at least one blob', () => {
      const total = ['pairwise', 'sealed', 'mail', 'keyed', 'secret'].reduce((sum, name) => sum + section(name).length, 0);
      expect(total).toBeGreaterThan(0);
    });

    it.skipIf(section('pairwise').length === 0).each(cases('pairwise'))('pairwise %s', (_label, entry: Json) => {
      const open = () =>
        decryptFromPeer({
          seed: hexToBytes(entry.recipient.seed_hex),
          myPubkeyHex: entry.recipient.pubkey_hex,
          peerPubkeyHex: entry.sender.pubkey_hex,
          blobB64: entry.blob_b64,
        });
      expectOutcome(entry, open, () => entry.plaintext);
    });

    it.skipIf(section('sealed').length === 0).each(cases('sealed'))('sealed %s', (_label, entry: Json) => {
      const open = () =>
        sealedDecrypt({
          seed: hexToBytes(entry.recipient.seed_hex),
          myPubkeyHex: entry.recipient.pubkey_hex,
          blobB64: entry.blob_b64,
          to: entry.to,
        });
      expectOutcome(entry, open, () => ({
        senderPubkeyHex: entry.expect.sender_pubkey_hex,
        ts: entry.expect.ts,
        payload: entry.expect.payload,
      }));
    });

    it.skipIf(section('mail').length === 0).each(cases('mail'))('mail %s', (_label, entry: Json) => {
      const open = () => mailOpen({ seed: hexToBytes(entry.recipient.seed_hex), blobB64: entry.blob_b64 });
      expectOutcome(entry, open, () => entry.expect);
    });

    it.skipIf(section('keyed').length === 0).each(cases('keyed'))('keyed %s', (_label, entry: Json) => {
      const open = () => bytesToHex(decryptWithKey(hexToBytes(entry.key_hex), entry.blob_b64));
      expectOutcome(entry, open, () => entry.plaintext_hex);
    });

    it.skipIf(section('secret').length === 0).each(cases('secret'))('secret %s', (_label, entry: Json) => {
      const open = () => bytesToHex(decryptWithSecret(entry.blob_b64, entry.secret));
      expectOutcome(entry, open, () => entry.plaintext_hex);
    });
  });
}

describeMadeBlobs('ts-made.json');
describeMadeBlobs('cpp-made.json');
