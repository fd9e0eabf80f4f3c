#!/usr/bin/env node
// Writes the cross-implementation vectors made by the TypeScript client:
//   conformance/vectors/identity.json    deterministic: keys, words, conversions, shared keys
//   conformance/vectors/statements.json  deterministic: canonical texts and their signatures
//   conformance/vectors/ts-made.json     blobs (random nonces and ephemeral keys) with what they open to;
//                                        rewritten only with --blobs, since every run differs
// Usage: node conformance/tools/make-vectors.mjs [--blobs]
// The formats are described in conformance/README.md.
import { writeFileSync } from 'node:fs';
import path from 'node:path';
import { clientDir, importClientPackageFile, importTypeScript, repoRoot } from './client-modules.mjs';

const c = {
  ...(await importTypeScript(path.join(clientDir, 'src/lib/crypto.ts'))),
  ...(await importTypeScript(path.join(clientDir, 'src/lib/secretBlob.ts'))),
};
const { x25519 } = await importClientPackageFile('@noble/curves', 'ed25519.js');
const { hkdf } = await importClientPackageFile('@noble/hashes', 'hkdf.js');
const { sha256 } = await importClientPackageFile('@noble/hashes', 'sha2.js');
const { pbkdf2 } = await importClientPackageFile('@noble/hashes', 'pbkdf2.js');
const { xchacha20poly1305 } = await importClientPackageFile('@noble/ciphers', 'chacha.js');

const vectorsDir = path.join(repoRoot, 'conformance/vectors');
const hex = (bytes) => c.bytesToHex(bytes);
const seq = (start) => Uint8Array.from({ length: 32 }, (_, i) => start + i);

// --- identities ---------------------------------------------------------------------
const seeds = {
  alice: seq(0x00),
  bob: seq(0x20),
  carol: c.sha256Bytes(c.utf8('sivra conformance carol')),
  zero: new Uint8Array(32),
};
const ids = Object.fromEntries(
  Object.entries(seeds).map(([name, seed]) => {
    const pubkeyHex = hex(c.publicKeyFromSeed(seed));
    return [name, { name, seed, pubkeyHex }];
  }),
);

function identityVectors() {
  const identities = Object.values(ids).map(({ name, seed, pubkeyHex }) => ({
    name,
    seed_hex: hex(seed),
    pubkey_hex: pubkeyHex,
    mnemonic: c.mnemonicFromSeed(seed),
    x25519_secret_hex: hex(c.x25519SecretFromSeed(seed)),
    x25519_public_hex: hex(c.x25519PublicFromEd25519(c.hexToBytes(pubkeyHex))),
    device_backup_key_hex: hex(c.deviceBackupKey(seed)),
    mail_backup_key_hex: hex(c.mailBackupKey(seed)),
  }));
  const pairs = [
    ['alice', 'bob'],
    ['alice', 'carol'],
    ['bob', 'carol'],
    ['zero', 'alice'],
  ];
  const sharedKeys = pairs.map(([a, b]) => {
    const key = c.deriveSharedKey({ seed: ids[a].seed, myPubkeyHex: ids[a].pubkeyHex, peerPubkeyHex: ids[b].pubkeyHex });
    const reverse = c.deriveSharedKey({ seed: ids[b].seed, myPubkeyHex: ids[b].pubkeyHex, peerPubkeyHex: ids[a].pubkeyHex });
    if (hex(key) !== hex(reverse)) throw new Error(`shared key of ${a}/${b} is not symmetric`);
    const [first, second] = [ids[a].pubkeyHex, ids[b].pubkeyHex].sort();
    return {
      a,
      b,
      x25519_shared_hex: hex(x25519.getSharedSecret(c.x25519SecretFromSeed(ids[a].seed), c.x25519PublicFromEd25519(c.hexToBytes(ids[b].pubkeyHex)))),
      salt_hex: first + second,
      key_hex: hex(key),
    };
  });
  return {
    description:
      'Deterministic identity vectors made by the TypeScript client. shared_keys: key_hex is deriveSharedKey for a talking to b and for b talking to a; x25519_shared_hex is the raw X25519 result before HKDF; salt_hex the 64-byte HKDF salt.',
    identities,
    shared_keys: sharedKeys,
    invalid_peer_keys: invalidPeerKeys(),
  };
}

function invalidPeerKeys() {
  const notAPoint = (() => {
    for (let y = 2; y < 100; y++) {
      const candidate = new Uint8Array(32);
      candidate[0] = y;
      try {
        c.x25519PublicFromEd25519(candidate);
      } catch {
        return hex(candidate);
      }
    }
    throw new Error('no non-point found');
  })();
  return [
    { pubkey_hex: notAPoint, note: 'y coordinate with no x on the curve' },
    { pubkey_hex: '01' + '00'.repeat(31), note: 'neutral element (y = 1)' },
    { pubkey_hex: 'ec' + 'ff'.repeat(30) + '7f', note: 'point of order 2 (y = -1), converts to u = 0' },
    { pubkey_hex: '00'.repeat(32), note: 'point of order 4 (y = 0), converts to u = 1' },
    { pubkey_hex: ids.alice.pubkeyHex.slice(0, 62), note: '31 bytes' },
  ];
}

// --- signed statements ------------------------------------------------------------------
const TS = 1765800000;
const samplePayload = {
  kind: 'text',
  text: 'Привіт, світе! é 👋 "quoted" back\\slash\ttab\nline \u0001\u001f\u007f\u2028',
  reply_to: null,
  n: -42,
  zero: 0,
  flag: true,
  meta: { z: 1, a: [{ d: 1, c: [] }, 'x', null, false], empty: {} },
};

function statementVectors() {
  const alice = ids.alice;
  const epkHex = hex(x25519.getPublicKey(seq(0x40)));
  const flat = (kind, fields) => ({ kind, form: 'flat', fields, text: c.utf8Decode(c.canonicalJson(fields)) });
  const deep = (kind, fields) => ({ kind, form: 'deep', fields, text: c.deepCanonicalJson(fields) });
  const statements = [
    flat('auth', { sivra_auth: 'v1', challenge: 'a1'.repeat(32), pubkey: alice.pubkeyHex, timestamp: TS }),
    flat('envelope', { blob: 'AAECAwQFBgcICQ==', from: alice.pubkeyHex, to: ids.bob.pubkeyHex, ts: TS, ttl: 604800 }),
    flat('envelope', { blob: 'Zm9vYmFy', from: alice.pubkeyHex, to: 'grp_7f3a9c', ts: TS, ttl: 86400 }),
    flat('dm_delete', { envelope_id: 'e0c1b3a2-5d4f-4e6a-8b7c-9d0e1f2a3b4c', kind: 'dm_delete', ts: TS }),
    flat('group_delete', { envelope_id: '42', group_id: 'grp_7f3a9c', kind: 'group_delete', ts: TS }),
    flat('group_gone', { group_id: 'grp_7f3a9c', kind: 'group_gone', ts: TS }),
    deep('sealed_current', { epk: epkHex, to: ids.bob.pubkeyHex, ts: TS, payload: samplePayload }),
    deep('sealed_current', { epk: epkHex, to: ids.bob.pubkeyHex, ts: TS, payload: null }),
    deep('sealed_earlier', { to: ids.bob.pubkeyHex, ts: TS, payload: samplePayload }),
  ].map((statement) => ({
    ...statement,
    signer_seed_hex: hex(alice.seed),
    signer_pubkey_hex: alice.pubkeyHex,
    signature_hex: c.sign(alice.seed, c.utf8(statement.text)),
  }));
  // The dedicated signers must sign exactly the listed statements.
  const auth = statements[0].fields;
  const envelope = statements[1].fields;
  if (
    c.signAuthChallenge({ seed: alice.seed, pubkeyHex: auth.pubkey, challengeHex: auth.challenge, timestamp: auth.timestamp }) !==
      statements[0].signature_hex ||
    c.signEnvelope({ seed: alice.seed, fromHex: envelope.from, toHex: envelope.to, ts: envelope.ts, ttl: envelope.ttl, blobB64: envelope.blob }) !==
      statements[1].signature_hex
  ) {
    throw new Error('signAuthChallenge/signEnvelope disagree with canonicalJson + sign');
  }
  const canonical = [
    { b: 1, a: 'x' },
    { a: null, b: 'y' },
    { s: 'quote " backslash \\ slash / ctl \b\t\n\f\r \u0000\u0001\u001f del \u007f é ☃ 𝄞 \u2028' },
    { n_neg: -1, n_big: 9007199254740991, n_zero: 0 },
    { B: 1, a: 2, _: 3, '0': 4, 'Z~': 5 },
    {},
  ].map((input) => ({ input, text: c.utf8Decode(c.canonicalJson(input)) }));
  const deepCases = [
    { z: { b: 1, a: [{ d: 1, c: 'é' }] }, y: true },
    [3, 1, { b: [], a: {} }, null, 'ü'],
    samplePayload,
    'just a string',
    -7,
    null,
  ].map((input) => ({ input, text: c.deepCanonicalJson(input) }));
  return {
    description:
      'Signed statements and canonical JSON texts. text is the exact UTF-8 text that is signed; form flat = canonicalJson, deep = deepCanonicalJson; signature_hex is the Ed25519 signature of text by signer_seed_hex.',
    signed_statements: statements,
    canonical_json: canonical,
    deep_canonical_json: deepCases,
  };
}

// --- blobs made here (opened by every implementation) ------------------------------------------
const b64 = (bytes) => c.bytesToBase64(bytes);
const concat = (...parts) => Uint8Array.from(parts.flatMap((part) => [...part]));

/** A sealed blob with an arbitrary inner record text, for forms the client never writes. */
function sealRaw(recipientPubkeyHex, innerText) {
  const esk = c.randomBytesSafe(32);
  const epk = x25519.getPublicKey(esk);
  const shared = x25519.getSharedSecret(esk, c.x25519PublicFromEd25519(c.hexToBytes(recipientPubkeyHex)));
  const key = hkdf(sha256, shared, epk, c.utf8('sivra-sealed-v1'), 32);
  const nonce = c.randomBytesSafe(24);
  return { epk, blob: concat(epk, nonce, xchacha20poly1305(key, nonce).encrypt(c.utf8(innerText))) };
}

/** Seals with a statement built by makeStatement(epkHex) and an inner record built by makeInner(sig). */
function sealCustom(sender, recipient, makeStatement, makeInner) {
  // The signature covers the epk, so the blob is sealed once to learn the epk and then resealed
  // with the same ephemeral key.
  const esk = c.randomBytesSafe(32);
  const epk = x25519.getPublicKey(esk);
  const sig = c.sign(sender.seed, c.utf8(c.deepCanonicalJson(makeStatement(hex(epk)))));
  const shared = x25519.getSharedSecret(esk, c.x25519PublicFromEd25519(c.hexToBytes(recipient.pubkeyHex)));
  const key = hkdf(sha256, shared, epk, c.utf8('sivra-sealed-v1'), 32);
  const nonce = c.randomBytesSafe(24);
  const inner = c.deepCanonicalJson(makeInner(sig));
  return b64(concat(epk, nonce, xchacha20poly1305(key, nonce).encrypt(c.utf8(inner))));
}

function secretBlobEarlier(plaintext, secret, firstSaltByte) {
  const salt = c.randomBytesSafe(16);
  if (firstSaltByte !== undefined) salt[0] = firstSaltByte;
  const nonce = c.randomBytesSafe(24);
  const key = pbkdf2(sha256, c.utf8(secret), salt, { c: 200000, dkLen: 32 });
  return b64(concat(salt, nonce, xchacha20poly1305(key, nonce).encrypt(plaintext)));
}

function blobVectors() {
  const { alice, bob, carol } = ids;
  const party = (id) => ({ seed_hex: hex(id.seed), pubkey_hex: id.pubkeyHex });
  const kib = 'Sivra '.repeat(171).slice(0, 1024);

  const pairwise = ['', 'hello', 'Привіт 👋\nрядок два', kib].map((plaintext) => ({
    sender: party(alice),
    recipient: party(bob),
    blob_b64: c.encryptForPeer({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, plaintext }),
    plaintext,
  }));

  const sealedOk = (note, payload, blobB64) => ({
    note,
    recipient: party(bob),
    to: bob.pubkeyHex,
    blob_b64: blobB64,
    expect: { sender_pubkey_hex: alice.pubkeyHex, ts: TS, payload },
  });
  const current = (payload) =>
    c.sealedEncrypt({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, payload, to: bob.pubkeyHex, ts: TS }).blobB64;
  const earlierStatement = (payload) => () => ({ to: bob.pubkeyHex, ts: TS, payload });
  const sealed = [
    sealedOk('current form (v = 2)', samplePayload, current(samplePayload)),
    sealedOk('current form, payload null', null, current(null)),
    sealedOk(
      'earlier form: no v, signature over to, ts, payload',
      samplePayload,
      sealCustom(alice, bob, earlierStatement(samplePayload), (sig) => ({ sender: alice.pubkeyHex, sig, ts: TS, payload: samplePayload })),
    ),
    {
      note: 'signed for carol, opened by bob with to = bob',
      recipient: party(bob),
      to: bob.pubkeyHex,
      blob_b64: c.sealedEncrypt({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, payload: samplePayload, to: carol.pubkeyHex, ts: TS }).blobB64,
      error: 'sealed signature invalid',
    },
    {
      note: 'earlier signature but v present',
      recipient: party(bob),
      to: bob.pubkeyHex,
      blob_b64: sealCustom(alice, bob, earlierStatement(samplePayload), (sig) => ({ sender: alice.pubkeyHex, sig, ts: TS, payload: samplePayload, v: 2 })),
      error: 'sealed signature invalid',
    },
    {
      note: 'inner record without sender',
      recipient: party(bob),
      to: bob.pubkeyHex,
      blob_b64: sealCustom(alice, bob, (epk) => ({ epk, to: bob.pubkeyHex, ts: TS, payload: {} }), (sig) => ({ sig, ts: TS, payload: {}, v: 2 })),
      error: 'sealed inner malformed',
    },
    {
      note: 'inner record without ts',
      recipient: party(bob),
      to: bob.pubkeyHex,
      blob_b64: sealCustom(alice, bob, (epk) => ({ epk, to: bob.pubkeyHex, ts: TS, payload: {} }), (sig) => ({ sender: alice.pubkeyHex, sig, payload: {}, v: 2 })),
      error: 'sealed inner malformed',
    },
    {
      note: 'inner text is not JSON',
      recipient: party(bob),
      to: bob.pubkeyHex,
      blob_b64: b64(sealRaw(bob.pubkeyHex, 'not json {').blob),
      error: 'sealed inner malformed',
    },
    {
      note: 'sealed to alice, opened by bob',
      recipient: party(bob),
      to: bob.pubkeyHex,
      blob_b64: c.sealedEncrypt({ seed: carol.seed, myPubkeyHex: carol.pubkeyHex, peerPubkeyHex: alice.pubkeyHex, payload: {}, to: alice.pubkeyHex, ts: TS }).blobB64,
      error: c.AUTH_FAILURE,
    },
    {
      note: '71 bytes',
      recipient: party(bob),
      to: bob.pubkeyHex,
      blob_b64: b64(new Uint8Array(71)),
      error: 'sealed blob too short',
    },
  ];

  const emailPayload = { kind: 'email', from: 'someone@example.org', subject: 'Тема', body: 'Line 1\nLine 2 é', attachments: [] };
  const mail = [
    { note: 'e-mail payload', recipient: party(bob), blob_b64: c.mailSeal({ recipientPubkeyHex: bob.pubkeyHex, payload: emailPayload }), payload_text: JSON.stringify(emailPayload), expect: emailPayload },
    { note: 'kind is not email', recipient: party(bob), blob_b64: c.mailSeal({ recipientPubkeyHex: bob.pubkeyHex, payload: { kind: 'text' } }), error: 'not an email payload' },
    { note: '71 bytes', recipient: party(bob), blob_b64: b64(new Uint8Array(71)), error: 'mail blob too short' },
  ];

  const randomKey = seq(0x80);
  const keyed = [
    { key_hex: hex(randomKey), plaintext_hex: '' },
    { key_hex: hex(randomKey), plaintext_hex: hex(c.utf8('{"name":"Група é"}')) },
    { key_hex: hex(c.deviceBackupKey(alice.seed)), plaintext_hex: hex(seq(0xa0)) },
  ].map((entry) => ({ ...entry, blob_b64: c.encryptWithKey(c.hexToBytes(entry.key_hex), c.hexToBytes(entry.plaintext_hex)) }));
  keyed.push({ note: '39 bytes', key_hex: hex(randomKey), blob_b64: b64(new Uint8Array(39)), error: 'blob too short' });

  const secret = [
    { format: 'current', secret: '123456', plaintext: alice.seed },
    { format: 'current', secret: 'довга фраза-пароль 👋', plaintext: c.utf8(c.mnemonicFromSeed(alice.seed)) },
    { format: 'current', secret: '000000', plaintext: new Uint8Array(0) },
  ].map(({ format, secret: s, plaintext }) => ({ format, secret: s, blob_b64: c.encryptWithSecret(plaintext, s), plaintext_hex: hex(plaintext) }));
  secret.push(
    { format: 'earlier', secret: '123456', blob_b64: secretBlobEarlier(alice.seed, '123456'), plaintext_hex: hex(alice.seed) },
    { format: 'earlier', note: 'first salt byte is 1', secret: '654321', blob_b64: secretBlobEarlier(c.utf8('fallback'), '654321', 1), plaintext_hex: hex(c.utf8('fallback')) },
    { format: 'earlier', note: '56 bytes, first byte 1, empty plaintext', secret: '111111', blob_b64: secretBlobEarlier(new Uint8Array(0), '111111', 1), plaintext_hex: '' },
    { format: 'current', note: 'wrong secret', secret: '123457', blob_b64: c.encryptWithSecret(alice.seed, '123456'), error: c.AUTH_FAILURE },
    { note: '55 bytes', secret: '123456', blob_b64: b64(new Uint8Array(55)), error: 'blob too short' },
  );

  return {
    description: 'Blobs made by the TypeScript client; every implementation must open them (or fail with error). See conformance/README.md.',
    generated_by: 'conformance/tools/make-vectors.mjs --blobs',
    pairwise,
    sealed,
    mail,
    keyed,
    secret,
  };
}

function write(name, data) {
  writeFileSync(path.join(vectorsDir, name), `${JSON.stringify(data, null, 2)}\n`);
  console.log(`wrote conformance/vectors/${name}`);
}

write('identity.json', identityVectors());
write('statements.json', statementVectors());
if (process.argv.includes('--blobs')) write('ts-made.json', blobVectors());
