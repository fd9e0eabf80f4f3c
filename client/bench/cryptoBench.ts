// Crypto benchmark body, bundled by run-crypto-bench.mjs and run both in Node and in
// Chromium. Each measurement repeats one operation for about `seconds` and reports ops/s.
import {
  decryptFromPeer,
  encryptForPeer,
  identityFromMnemonic,
  mnemonicFromSeed,
  sealedDecrypt,
  sealedEncrypt,
  sign,
  utf8,
  verifySignature,
  hexToBytes,
} from '../src/lib/crypto';
import { argon2idKey, pbkdf2Key } from '../src/lib/secretBlob';

export type BenchResult =
  | { op: string; ops_per_s: number; iterations: number; seconds: number }
  | { op: string; ms: number; runs: number };

function rate(op: string, seconds: number, run: () => void): BenchResult {
  run(); // warm-up
  const start = performance.now();
  let iterations = 0;
  let elapsed = 0;
  do {
    run();
    iterations++;
    elapsed = (performance.now() - start) / 1000;
  } while (elapsed < seconds);
  return { op, ops_per_s: Math.round((iterations / elapsed) * 10) / 10, iterations, seconds: Math.round(elapsed * 1000) / 1000 };
}

function duration(op: string, runs: number, run: () => void): BenchResult {
  let total = 0;
  for (let i = 0; i < runs; i++) {
    const start = performance.now();
    run();
    total += performance.now() - start;
  }
  return { op, ms: Math.round((total / runs) * 10) / 10, runs };
}

export function runCryptoBench(options: { seconds?: number; kdfRuns?: number } = {}): BenchResult[] {
  const seconds = options.seconds ?? 1;
  const kdfRuns = options.kdfRuns ?? 3;
  const alice = identityFromMnemonic(mnemonicFromSeed(new Uint8Array(32).fill(1)));
  const bob = identityFromMnemonic(mnemonicFromSeed(new Uint8Array(32).fill(2)));
  const text1k = 'x'.repeat(1024);
  const payload = { kind: 'text', text: 'bench message', id: 'm-1' };
  const message = utf8('{"blob":"AAAA","from":"a","to":"b","ts":1,"ttl":60}');
  const signature = hexToBytes(sign(alice.seed, message));
  const alicePublic = hexToBytes(alice.pubkeyHex);
  const salt = new Uint8Array(16).fill(7);

  return [
    rate('pairwise_encrypt_decrypt_1k', seconds, () => {
      const blobB64 = encryptForPeer({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, plaintext: text1k });
      decryptFromPeer({ seed: bob.seed, myPubkeyHex: bob.pubkeyHex, peerPubkeyHex: alice.pubkeyHex, blobB64 });
    }),
    rate('sealed_encrypt_decrypt', seconds, () => {
      const { blobB64 } = sealedEncrypt({ seed: alice.seed, myPubkeyHex: alice.pubkeyHex, peerPubkeyHex: bob.pubkeyHex, payload, to: bob.pubkeyHex, ts: 1 });
      sealedDecrypt({ seed: bob.seed, myPubkeyHex: bob.pubkeyHex, blobB64, to: bob.pubkeyHex });
    }),
    rate('sign', seconds, () => {
      sign(alice.seed, message);
    }),
    rate('verify', seconds, () => {
      verifySignature(signature, message, alicePublic);
    }),
    duration('argon2id_derive', kdfRuns, () => {
      argon2idKey('123456', salt);
    }),
    duration('pbkdf2_derive', kdfRuns, () => {
      pbkdf2Key('123456', salt);
    }),
  ];
}
