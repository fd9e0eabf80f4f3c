import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { afterEach, describe, expect, it, vi } from 'vitest';
import {
  AUTH_FAILURE,
  base64ToBytes,
  bytesToBase64,
  bytesToHex,
  canonicalJson,
  decryptFromPeer,
  decryptStringWithKey,
  decryptWithKey,
  deepCanonicalJson,
  deriveSharedKey,
  deviceBackupKey,
  encryptForPeer,
  encryptStringWithKey,
  encryptWithKey,
  generateIdentity,
  generateSymmetricKey,
  hexToBytes,
  identityFromMnemonic,
  mailBackupKey,
  mailOpen,
  mailSeal,
  mnemonicFromSeed,
  publicKeyFromSeed,
  randomBytesSafe,
  sealedDecrypt,
  sealedEncrypt,
  sha256Bytes,
  sign,
  signAuthChallenge,
  signEnvelope,
  utf8,
  utf8Decode,
  verifySignature,
  x25519PublicFromEd25519,
  x25519SecretFromSeed,
  type Identity,
} from '../../src/lib/crypto';

const ZERO_MNEMONIC = `${'abandon '.repeat(23)}art`;
const INVALID_MNEMONIC = 'Невалідна 24-словна фраза';

function fixedIdentity(fill: number): Identity {
  return identityFromMnemonic(mnemonicFromSeed(new Uint8Array(32).fill(fill)));
}
const alice = fixedIdentity(1);
const bob = fixedIdentity(2);
const carol = fixedIdentity(3);

function flipByte(blobB64: string, index: number): string {
  const bytes = base64ToBytes(blobB64);
  bytes[index] ^= 0x01;
  return bytesToBase64(bytes);
}

/** A sealed blob to `recipient` around an arbitrary inner record, as a foreign client could make it. */
function sealInner(recipient: Identity, makeInner: (epkHex: string) => unknown): string {
  const esk = randomBytesSafe(32);
  const epk = x25519.getPublicKey(esk);
  const shared = x25519.getSharedSecret(esk, x25519PublicFromEd25519(hexToBytes(recipient.pubkeyHex)));
  const key = hkdf(sha256, shared, epk, utf8('sivra-sealed-v1'), 32);
  const nonce = randomBytesSafe(24);
  const inner = makeInner(bytesToHex(epk));
  const text = typeof inner === 'string' ? inner : deepCanonicalJson(inner);
  const ciphertext = xchacha20poly1305(key, nonce).encrypt(utf8(text));
  return bytesToBase64(Uint8Array.from([...epk, ...nonce, ...ciphertext]));
}

const openAsBob = (blobB64: string, to = bob.pubkeyHex) =>
  sealedDecrypt({ seed: bob.seed, myPubkeyHex: bob.pubkeyHex, blobB64, to });

describe('encodings', () => {
  it('writes lowercase hex and reads either case', () => {
    expect(bytesToHex(Uint8Array.of(0, 171))).toBe('00ab');
    expect(hexToBytes('00AB')).toEqual(Uint8Array.of(0, 171));
    expect(hexToBytes('')).toEqual(new Uint8Array(0));
  });

  it.each([['abc'], [null], [42], [undefined]])('hexToBytes(%j) fails with the even-length text', (input) => {
    expect(() => hexToBytes(input as string)).toThrow('hex must be even-length string');
  });

  it('refuses non-hex characters instead of reading them as zero', () => {
    expect(() => hexToBytes('0g')).toThrow(Error);
    expect(() => hexToBytes('  ')).toThrow(Error);
  });

  it('round-trips Base64 of every length remainder against the platform encoder', () => {
    for (let length = 0; length < 9; length++) {
      const bytes = Uint8Array.from({ length }, (_, i) => (i * 97 + 200) & 255);
      const text = bytesToBase64(bytes);
      expect(text).toBe(Buffer.from(bytes).toString('base64'));
      expect(base64ToBytes(text)).toEqual(bytes);
      expect(base64ToBytes(text.replace(/=+$/, ''))).toEqual(bytes);
    }
  });

  it('ignores white space in Base64 and uses only the standard alphabet', () => {
    expect(base64ToBytes(' +/8=\n')).toEqual(Uint8Array.of(0xfb, 0xff));
    expect(bytesToBase64(Uint8Array.of(0xfb, 0xff))).toBe('+/8=');
  });

  it.each([['-_8='], ['A'], ['AAAAA'], ['QQ=A'], ['QQ==='], ['é'], [null as unknown as string]])(
    'base64ToBytes(%j) fails with "invalid base64"',
    (input) => {
      expect(() => base64ToBytes(input)).toThrow('invalid base64');
    },
  );

  it('decodes malformed UTF-8 as U+FFFD and keeps a leading BOM', () => {
    expect(utf8Decode(Uint8Array.of(0x61, 0xff, 0x62))).toBe('a\uFFFDb');
    expect(utf8Decode(utf8('\uFEFFé'))).toBe('\uFEFFé');
  });

  it('hashes with SHA-256', () => {
    expect(bytesToHex(sha256Bytes(utf8('abc')))).toBe(
      'ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad',
    );
  });
});

describe('random source', () => {
  afterEach(() => vi.unstubAllGlobals());

  it('gives the requested number of bytes, 32 by default, beyond the platform chunk limit', () => {
    expect(randomBytesSafe()).toHaveLength(32);
    expect(randomBytesSafe(70000)).toHaveLength(70000);
    expect(generateSymmetricKey()).toHaveLength(32);
  });

  it('fails identity creation and encryption when no secure random source exists', () => {
    vi.stubGlobal('crypto', undefined);
    expect(() => randomBytesSafe()).toThrow('secure random source unavailable');
    expect(() => generateIdentity()).toThrow('secure random source unavailable');
    expect(() => encryptWithKey(new Uint8Array(32), utf8('x'))).toThrow('secure random source unavailable');
  });
});

describe('identity', () => {
  it('makes the published words for the all-zero seed and restores the seed from them', () => {
    expect(mnemonicFromSeed(new Uint8Array(32))).toBe(ZERO_MNEMONIC);
    expect(mnemonicFromSeed('00'.repeat(32))).toBe(ZERO_MNEMONIC);
    const restored = identityFromMnemonic(ZERO_MNEMONIC);
    expect(restored.seed).toEqual(new Uint8Array(32));
    expect(restored.pubkeyHex).toBe(bytesToHex(publicKeyFromSeed(new Uint8Array(32))));
  });

  it('generates an identity whose words give back its seed and key', () => {
    const identity = generateIdentity();
    expect(identity.seed).toHaveLength(32);
    expect(identity.mnemonic.split(' ')).toHaveLength(24);
    expect(identity.pubkeyHex).toMatch(/^[0-9a-f]{64}$/);
    expect(identityFromMnemonic(identity.mnemonic)).toEqual(identity);
  });

  it('normalises case and white space of typed words', () => {
    const identity = generateIdentity();
    const words = identity.mnemonic.split(' ');
    const typed = `  ${words.slice(0, 12).join('   ').toUpperCase()}\n\t${words.slice(12).join(' ')}  `;
    expect(identityFromMnemonic(typed)).toEqual(identity);
  });

  it.each([
    ['a valid 12-word phrase', `${'abandon '.repeat(11)}about`],
    ['a checksum error', `${'abandon '.repeat(23)}abandon`],
    ['a word not in the list', ZERO_MNEMONIC.replace(/^abandon/, 'abandonx')],
    ['25 words', `${ZERO_MNEMONIC} abandon`],
    ['the empty text', ''],
    ['not text', 17],
  ])('refuses %s', (_name, phrase) => {
    expect(() => identityFromMnemonic(phrase as string)).toThrow(INVALID_MNEMONIC);
  });

  it('refuses seeds of lengths the word encoding does not allow', () => {
    expect(() => mnemonicFromSeed(new Uint8Array(31))).toThrow(Error);
    expect(mnemonicFromSeed(new Uint8Array(16)).split(' ')).toHaveLength(12);
  });
});

describe('canonical JSON', () => {
  const text = (bytes: Uint8Array) => utf8Decode(bytes);

  it.each([
    [{ b: 1, a: 'x' }, '{"a":"x","b":1}'],
    [{ a: null, b: 'y' }, '{"a":null,"b":"y"}'],
    [{ a: undefined, b: 'y' }, '{"b":"y"}'],
    [{ s: 'q" b\\ \b\t\n\f\r \u0001 é \u2028' }, '{"s":"q\\" b\\\\ \\b\\t\\n\\f\\r \\u0001 é \u2028"}'],
    [{ B: 1, a: 2, _: 3 }, '{"B":1,"_":3,"a":2}'],
  ])('canonicalJson(%j) is %s', (input, expected) => {
    expect(text(canonicalJson(input))).toBe(expected);
  });

  it('sorts keys at every depth, keeps array order and writes non-ASCII as itself', () => {
    const value = { z: { b: 1, a: [{ d: 1, c: 'é' }, 2] }, y: null };
    expect(deepCanonicalJson(value)).toBe('{"y":null,"z":{"a":[{"c":"é","d":1},2],"b":1}}');
  });

  it('gives the same text in both forms for a flat object', () => {
    const flat = { ts: 5, kind: 'dm_delete', envelope_id: 'é', x: null };
    expect(deepCanonicalJson(flat)).toBe(text(canonicalJson(flat)));
  });

  it('always writes parseable JSON, even for values JSON cannot carry', () => {
    const written = deepCanonicalJson({ a: undefined, b: [undefined, 1], c: 'x' });
    expect(written).toBe('{"b":[null,1],"c":"x"}');
    expect(JSON.parse(written)).toEqual({ b: [null, 1], c: 'x' });
  });
});

describe('signatures', () => {
  it('signs deterministically and verifies only the signed bytes under the right key', () => {
    const message = utf8('statement');
    const signature = sign(alice.seed, message);
    expect(signature).toMatch(/^[0-9a-f]{128}$/);
    expect(sign(alice.seed, message)).toBe(signature);
    const alicePublic = hexToBytes(alice.pubkeyHex);
    expect(verifySignature(hexToBytes(signature), message, alicePublic)).toBe(true);
    expect(verifySignature(hexToBytes(signature), utf8('statemenT'), alicePublic)).toBe(false);
    expect(verifySignature(hexToBytes(signature), message, hexToBytes(bob.pubkeyHex))).toBe(false);
    expect(verifySignature(hexToBytes(signature).subarray(1), message, alicePublic)).toBe(false);
    expect(verifySignature(hexToBytes(signature), message, new Uint8Array(32))).toBe(false);
  });

  it('signs the log-in statement with sivra_auth between pubkey and timestamp', () => {
    const args = { seed: alice.seed, pubkeyHex: alice.pubkeyHex, challengeHex: 'ab'.repeat(16), timestamp: 1700000000 };
    const expectedText = `{"challenge":"${args.challengeHex}","pubkey":"${alice.pubkeyHex}","sivra_auth":"v1","timestamp":1700000000}`;
    expect(signAuthChallenge(args)).toBe(sign(alice.seed, utf8(expectedText)));
  });

  it('signs the envelope statement over blob, from, to, ts, ttl', () => {
    const args = { seed: alice.seed, fromHex: alice.pubkeyHex, toHex: bob.pubkeyHex, ts: 5, ttl: 60, blobB64: 'AA==' };
    const expectedText = `{"blob":"AA==","from":"${alice.pubkeyHex}","to":"${bob.pubkeyHex}","ts":5,"ttl":60}`;
    expect(signEnvelope(args)).toBe(sign(alice.seed, utf8(expectedText)));
  });
});

describe('key conversion and pairwise key', () => {
  it('converts secret and public key consistently', () => {
    expect(x25519.getPublicKey(x25519SecretFromSeed(alice.seed))).toEqual(
      x25519PublicFromEd25519(hexToBytes(alice.pubkeyHex)),
    );
  });

  it('derives the same key on both sides and a different key per pair', () => {
    const ab = deriveSharedKey({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex });
    const ba = deriveSharedKey({ seed: bob.seed, myPubkeyHex: bob.pubkeyHex, peerPubkeyHex: alice.pubkeyHex });
    const ac = deriveSharedKey({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: carol.pubkeyHex });
    expect(ab).toHaveLength(32);
    expect(ab).toEqual(ba);
    expect(ac).not.toEqual(ab);
  });

  it.each([
    ['the neutral element', `01${'00'.repeat(31)}`],
    ['a point of order 2', `ec${'ff'.repeat(30)}7f`],
    ['a y with no point', `02${'00'.repeat(31)}`],
    ['31 bytes', 'ab'.repeat(31)],
    ['odd-length hex', 'abc'],
    ['non-hex text', 'zz'.repeat(32)],
  ])('refuses %s as peer key', (_name, peerPubkeyHex) => {
    const pair = { seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex };
    expect(() => deriveSharedKey(pair)).toThrow('invalid peer key');
    expect(() => encryptForPeer({ ...pair, plaintext: 'x' })).toThrow('invalid peer key');
    expect(() => sealedEncrypt({ ...pair, payload: {}, to: peerPubkeyHex, ts: 1 })).toThrow('invalid peer key');
    expect(() => mailSeal({ recipientPubkeyHex: peerPubkeyHex, payload: { kind: 'email' } })).toThrow('invalid recipient key');
  });

  it('fails to convert bytes that are not an Ed25519 point', () => {
    expect(() => x25519PublicFromEd25519(hexToBytes(`02${'00'.repeat(31)}`))).toThrow('invalid public key');
  });
});

describe('pairwise blobs', () => {
  const fromAlice = (plaintext: string) =>
    encryptForPeer({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, plaintext });
  const bobOpens = (blobB64: string, peerPubkeyHex = alice.pubkeyHex) =>
    decryptFromPeer({ seed: bob.seed, myPubkeyHex: bob.pubkeyHex, peerPubkeyHex, blobB64 });

  it('round-trips text, and the empty text is a 40-byte blob', () => {
    expect(bobOpens(fromAlice('Привіт 👋'))).toBe('Привіт 👋');
    const empty = fromAlice('');
    expect(empty).toHaveLength(56);
    expect(base64ToBytes(empty)).toHaveLength(40);
    expect(bobOpens(empty)).toBe('');
  });

  it('uses a fresh nonce for every blob', () => {
    expect(fromAlice('same')).not.toBe(fromAlice('same'));
  });

  it('refuses a blob under 40 bytes and a blob from another sender', () => {
    expect(() => bobOpens(bytesToBase64(new Uint8Array(39)))).toThrow('blob too short');
    expect(() => bobOpens(fromAlice('x'), carol.pubkeyHex)).toThrow(AUTH_FAILURE);
  });
});

describe('sealed blobs', () => {
  const payload = { kind: 'text', text: 'é', nested: { b: [1, { d: 2, c: 3 }], a: null } };
  const sealToBob = (to = bob.pubkeyHex, p: unknown = payload) =>
    sealedEncrypt({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, payload: p, to, ts: 1700000000 });

  it('round-trips the payload with sender and time, and hands out a delete key with its hash', () => {
    const sealed = sealToBob();
    expect(openAsBob(sealed.blobB64)).toEqual({ senderPubkeyHex: alice.pubkeyHex, ts: 1700000000, payload });
    expect(sealed.deleteKeyHex).toMatch(/^[0-9a-f]{64}$/);
    expect(sealed.deleteKeyHashHex).toBe(bytesToHex(sha256Bytes(hexToBytes(sealed.deleteKeyHex))));
  });

  it('gives a fresh ephemeral key, nonce and delete key every time', () => {
    const [first, second] = [sealToBob(), sealToBob()];
    expect(base64ToBytes(first.blobB64).subarray(0, 32)).not.toEqual(base64ToBytes(second.blobB64).subarray(0, 32));
    expect(first.deleteKeyHex).not.toBe(second.deleteKeyHex);
  });

  it('reports the sender key in lowercase even when the sender wrote it in capitals', () => {
    // A block list or a conversation keyed by the lowercase key must still match.
    const shouting = sealedEncrypt({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex.toUpperCase(), peerPubkeyHex: bob.pubkeyHex, payload, to: bob.pubkeyHex, ts: 1 });
    expect(openAsBob(shouting.blobB64).senderPubkeyHex).toBe(alice.pubkeyHex);
  });

  it('refuses an envelope signed for another recipient', () => {
    expect(() => openAsBob(sealToBob(carol.pubkeyHex).blobB64)).toThrow('sealed signature invalid');
  });

  it('refuses an envelope sealed to another key without saying why', () => {
    const toCarol = sealedEncrypt({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: carol.pubkeyHex, payload, to: bob.pubkeyHex, ts: 1 });
    expect(() => openAsBob(toCarol.blobB64)).toThrow(AUTH_FAILURE);
  });

  it('accepts the earlier form only while the record has no v', () => {
    const earlierSig = () => sign(alice.seed, utf8(deepCanonicalJson({ to: bob.pubkeyHex, ts: 7, payload })));
    const earlier = sealInner(bob, () => ({ sender: alice.pubkeyHex, sig: earlierSig(), ts: 7, payload }));
    expect(openAsBob(earlier)).toEqual({ senderPubkeyHex: alice.pubkeyHex, ts: 7, payload });
    const withV = sealInner(bob, () => ({ sender: alice.pubkeyHex, sig: earlierSig(), ts: 7, payload, v: 2 }));
    expect(() => openAsBob(withV)).toThrow('sealed signature invalid');
    const withNullV = sealInner(bob, () => ({ sender: alice.pubkeyHex, sig: earlierSig(), ts: 7, payload, v: null }));
    expect(() => openAsBob(withNullV)).toThrow('sealed signature invalid');
  });

  it('verifies over the epk of the blob, so a signature cannot move to another envelope', () => {
    const foreignEpk = bytesToHex(x25519.getPublicKey(randomBytesSafe(32)));
    const blob = sealInner(bob, () => ({
      sender: alice.pubkeyHex,
      sig: sign(alice.seed, utf8(deepCanonicalJson({ epk: foreignEpk, to: bob.pubkeyHex, ts: 7, payload }))),
      ts: 7,
      payload,
      v: 2,
    }));
    expect(() => openAsBob(blob)).toThrow('sealed signature invalid');
  });

  it('accepts a null payload and a null ts as present', () => {
    const blob = sealInner(bob, (epk) => ({
      sender: alice.pubkeyHex,
      sig: sign(alice.seed, utf8(deepCanonicalJson({ epk, to: bob.pubkeyHex, ts: null, payload: null }))),
      ts: null,
      payload: null,
      v: 2,
    }));
    expect(openAsBob(blob)).toEqual({ senderPubkeyHex: alice.pubkeyHex, ts: null, payload: null });
    expect(openAsBob(sealToBob(bob.pubkeyHex, null).blobB64).payload).toBeNull();
  });

  const goodInner = (epk: string) => ({
    sender: alice.pubkeyHex,
    sig: sign(alice.seed, utf8(deepCanonicalJson({ epk, to: bob.pubkeyHex, ts: 7, payload: {} }))),
    ts: 7,
    payload: {},
    v: 2,
  });
  it.each<[string, (epk: string) => unknown, string]>([
    ['no sender', (epk) => ({ ...goodInner(epk), sender: undefined }), 'sealed inner malformed'],
    ['an empty sender', (epk) => ({ ...goodInner(epk), sender: '' }), 'sealed inner malformed'],
    ['a numeric sender', (epk) => ({ ...goodInner(epk), sender: 5 }), 'sealed inner malformed'],
    ['no sig', (epk) => ({ ...goodInner(epk), sig: undefined }), 'sealed inner malformed'],
    ['no payload', (epk) => ({ ...goodInner(epk), payload: undefined }), 'sealed inner malformed'],
    ['no ts', (epk) => ({ ...goodInner(epk), ts: undefined }), 'sealed inner malformed'],
    ['text that is not JSON', () => '{"sender":', 'sealed inner malformed'],
    ['a JSON array', () => '[1,2]', 'sealed inner malformed'],
    ['JSON null', () => 'null', 'sealed inner malformed'],
    ['a sig that is not hex', (epk) => ({ ...goodInner(epk), sig: 'zz'.repeat(64) }), 'sealed signature invalid'],
    ['a sender that is not a key', (epk) => ({ ...goodInner(epk), sender: 'abc' }), 'sealed signature invalid'],
    ['a sender other than the signer', (epk) => ({ ...goodInner(epk), sender: carol.pubkeyHex }), 'sealed signature invalid'],
    ['another ts than signed', (epk) => ({ ...goodInner(epk), ts: 8 }), 'sealed signature invalid'],
  ])('refuses an inner record with %s', (_name, makeInner, message) => {
    expect(openAsBob(sealInner(bob, goodInner)).senderPubkeyHex).toBe(alice.pubkeyHex);
    expect(() => openAsBob(sealInner(bob, makeInner))).toThrow(message);
  });

  it('refuses a blob under 72 bytes', () => {
    expect(() => openAsBob(bytesToBase64(new Uint8Array(71)))).toThrow('sealed blob too short');
  });
});

describe('mail blobs', () => {
  const email = { kind: 'email', subject: 'Тема', body: 'x', to: ['a@b'] };
  const bobOpensMail = (blobB64: string) => mailOpen({ seed: bob.seed, blobB64 });

  it('round-trips the payload object with a fresh ephemeral key each time', () => {
    const blob = mailSeal({ recipientPubkeyHex: bob.pubkeyHex, payload: email });
    expect(bobOpensMail(blob)).toEqual(email);
    expect(mailSeal({ recipientPubkeyHex: bob.pubkeyHex, payload: email })).not.toBe(blob);
    expect(() => mailOpen({ seed: alice.seed, blobB64: blob })).toThrow(AUTH_FAILURE);
  });

  it.each([[{ kind: 'text' }], [{ kind: 'Email' }], [{}], [null], [[1]], ['email']])(
    'refuses payload %j as not an e-mail',
    (payload) => {
      expect(() => bobOpensMail(mailSeal({ recipientPubkeyHex: bob.pubkeyHex, payload: payload as object }))).toThrow(
        'not an email payload',
      );
    },
  );

  it('refuses a blob under 72 bytes', () => {
    expect(() => bobOpensMail(bytesToBase64(new Uint8Array(71)))).toThrow('mail blob too short');
  });
});

describe('keyed blobs and backup keys', () => {
  it('round-trips bytes and text under a 32-byte key', () => {
    const key = generateSymmetricKey();
    expect(decryptWithKey(key, encryptWithKey(key, Uint8Array.of(1, 2, 3)))).toEqual(Uint8Array.of(1, 2, 3));
    expect(decryptStringWithKey(key, encryptStringWithKey(key, 'Група é'))).toBe('Група é');
    expect(encryptStringWithKey(key, 'same')).not.toBe(encryptStringWithKey(key, 'same'));
  });

  it.each([[16], [31], [33], [0]])('refuses a %i-byte key both ways', (length) => {
    const key = new Uint8Array(length);
    expect(() => encryptWithKey(key, utf8('x'))).toThrow('key must be 32 bytes');
    expect(() => decryptWithKey(key, bytesToBase64(new Uint8Array(40)))).toThrow('key must be 32 bytes');
  });

  it('refuses a blob under 40 bytes', () => {
    expect(() => decryptWithKey(new Uint8Array(32), bytesToBase64(new Uint8Array(39)))).toThrow('blob too short');
  });

  it('derives distinct backup keys per seed and purpose; another seed cannot open a backup', () => {
    expect(deviceBackupKey(alice.seed)).not.toEqual(mailBackupKey(alice.seed));
    expect(deviceBackupKey(alice.seed)).toEqual(deviceBackupKey(Uint8Array.from(alice.seed)));
    const backup = encryptStringWithKey(deviceBackupKey(alice.seed), '{"conversations":[]}');
    expect(() => decryptStringWithKey(deviceBackupKey(bob.seed), backup)).toThrow(AUTH_FAILURE);
  });
});

describe('tampering', () => {
  const key = generateSymmetricKey();
  const kinds: Array<[string, string, (blobB64: string) => unknown]> = [
    [
      'pairwise',
      encryptForPeer({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, plaintext: 'hi' }),
      (blobB64) => decryptFromPeer({ seed: bob.seed, myPubkeyHex: bob.pubkeyHex, peerPubkeyHex: alice.pubkeyHex, blobB64 }),
    ],
    [
      'sealed',
      sealedEncrypt({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, payload: { t: 1 }, to: bob.pubkeyHex, ts: 1 }).blobB64,
      (blobB64) => openAsBob(blobB64),
    ],
    ['mail', mailSeal({ recipientPubkeyHex: bob.pubkeyHex, payload: { kind: 'email' } }), (blobB64) => mailOpen({ seed: bob.seed, blobB64 })],
    ['keyed', encryptWithKey(key, utf8('hi')), (blobB64) => decryptWithKey(key, blobB64)],
  ];

  it.each(kinds)('a change of any single byte of a %s blob makes it fail', (_kind, blobB64, open) => {
    expect(() => open(blobB64)).not.toThrow();
    const length = base64ToBytes(blobB64).length;
    for (let index = 0; index < length; index++) {
      expect(() => open(flipByte(blobB64, index)), `byte ${index}`).toThrow(AUTH_FAILURE);
    }
  });
});

describe('malformed input to decoders', () => {
  const decoders: Array<[string, (input: string) => unknown]> = [
    ['decryptFromPeer', (blobB64) => decryptFromPeer({ seed: bob.seed, myPubkeyHex: bob.pubkeyHex, peerPubkeyHex: alice.pubkeyHex, blobB64 })],
    ['sealedDecrypt', (blobB64) => openAsBob(blobB64)],
    ['mailOpen', (blobB64) => mailOpen({ seed: bob.seed, blobB64 })],
    ['decryptWithKey', (blobB64) => decryptWithKey(new Uint8Array(32), blobB64)],
    ['decryptStringWithKey', (blobB64) => decryptStringWithKey(new Uint8Array(32), blobB64)],
  ];
  const shortText: Record<string, string> = {
    sealedDecrypt: 'sealed blob too short',
    mailOpen: 'mail blob too short',
  };
  const inputs: Array<[string, unknown, 'base64' | 'short' | 'auth']> = [
    ['not text', null, 'base64'],
    ['a number', 12, 'base64'],
    ['URL-safe characters', '-_-_', 'base64'],
    ['one dangling character', 'AAAAA', 'base64'],
    ['the empty text', '', 'short'],
    ['white space only', ' \n ', 'short'],
    ['random bytes of a plausible length', bytesToBase64(new Uint8Array(100).fill(7)), 'auth'],
  ];

  for (const [name, decode] of decoders) {
    it.each(inputs)(`${name} refuses %s with its own failure text`, (_label, input, expected) => {
      const message = { base64: 'invalid base64', short: shortText[name] ?? 'blob too short', auth: AUTH_FAILURE }[expected];
      expect(() => decode(input as string)).toThrow(message);
    });
  }
});
