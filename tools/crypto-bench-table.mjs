#!/usr/bin/env node
// Prints the crypto benchmark as a table: native (C++) figures beside the client's
// figures in Node and Chromium, each with its slowdown against native.
import { readFileSync } from 'node:fs';

const [nativeFile, clientFile] = process.argv.slice(2);
const lines = (file) =>
  readFileSync(file, 'utf8').split('\n').filter((l) => l.startsWith('{')).map((l) => JSON.parse(l));

const native = Object.fromEntries(lines(nativeFile).map((r) => [r.name, r]));
const client = { node: {}, chromium: {} };
for (const r of lines(clientFile)) client[r.runtime][r.op] = r;

// Operations are timed as a cost per operation in milliseconds, so the two sides
// compare whatever unit each side printed.
const msOf = (r) => (r === undefined ? undefined : r.ms ?? 1000 / r.ops_per_s);
const sumMs = (...rs) => (rs.some((r) => r === undefined) ? undefined : rs.reduce((s, r) => s + msOf(r), 0));

const rows = [
  ['encryptForPeer + decryptFromPeer, 1 KiB', msOf(native.pairwise_encrypt_decrypt_1kib),
    (c) => msOf(c.pairwise_encrypt_decrypt_1k)],
  ['sealedEncrypt + sealedDecrypt', msOf(native.sealed_encrypt_decrypt_1kib), (c) => msOf(c.sealed_encrypt_decrypt)],
  ['sign + verify', msOf(native.sign_verify), (c) => sumMs(c.sign, c.verify)],
  ['Argon2id derivation (16 MiB, 3 passes)', msOf(native.argon2id_derivation), (c) => msOf(c.argon2id_derive)],
];

const fmt = (ms) => (ms === undefined ? 'n/a' : ms < 1 ? `${(ms * 1000).toFixed(1)} µs` : `${ms.toFixed(1)} ms`);
const ratio = (ms, base) => (ms === undefined || base === undefined ? 'n/a' : `×${(ms / base).toFixed(1)}`);

console.log(['operation', 'native', 'node', 'vs native', 'chromium', 'vs native'].join(' | '));
for (const [label, base, pick] of rows) {
  const node = pick(client.node);
  const chrome = pick(client.chromium);
  console.log([label, fmt(base), fmt(node), ratio(node, base), fmt(chrome), ratio(chrome, base)].join(' | '));
}
