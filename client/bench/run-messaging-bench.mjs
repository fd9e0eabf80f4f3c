#!/usr/bin/env node
// Messaging benchmark: two clients in real Chromium pages (each on its own
// origin, so each has its own storage) talk through a local relay.
//   - text messages per second, sent by one client and filed by the other,
//     direct and sealed;
//   - time for a client to process a catch-up of 1 000 queued envelopes
//     (target: under 5 s).
// Usage: node client/bench/run-messaging-bench.mjs [--messages N] [--catchup N]
import { spawn } from 'node:child_process';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { createInterface } from 'node:readline';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const clientRoot = fileURLToPath(new URL('..', import.meta.url));
const repoRoot = process.env.SIVRA_REPO ?? path.resolve(clientRoot, '..');
const relayBin = process.env.SIVRA_RELAY_BIN ?? path.join(repoRoot, 'build/relay/sivra-relay');
const chromiumBin = process.env.SIVRA_CHROMIUM ?? '/usr/bin/chromium';

function option(name, fallback) {
  const index = process.argv.indexOf(`--${name}`);
  return index > 0 ? Number(process.argv[index + 1]) : fallback;
}
const MESSAGES = option('messages', 200);
const CATCHUP = option('catchup', 1000);

async function startRelay(webRoot) {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'sivra-bench-relay-'));
  const child = spawn(relayBin, ['--listen', '127.0.0.1:0', '--data-dir', dataDir, '--web-root', webRoot, '--log-level', 'warn'], {
    stdio: ['ignore', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once('line', (line) => {
      const match = /^listening on .*:(\d+)\s*$/.exec(line);
      match ? resolve(Number(match[1])) : reject(new Error(`unexpected relay output: ${line}`));
    });
    child.once('exit', (code) => reject(new Error(`relay exited (${code})`)));
  });
  return {
    base: `http://127.0.0.1:${port}`,
    async stop() {
      if (child.exitCode === null) {
        await new Promise((resolve) => {
          child.once('exit', resolve);
          child.kill('SIGTERM');
        });
      }
      rmSync(dataDir, { recursive: true, force: true });
    },
  };
}

/** Builds the actor page (index.html + page.js) into a directory the relay serves at /web/. */
async function buildActorPage() {
  const cacheRoot = path.join(clientRoot, 'node_modules/.cache');
  mkdirSync(cacheRoot, { recursive: true });
  const outDir = mkdtempSync(path.join(cacheRoot, 'sivra-bench-'));
  await build({
    configFile: false,
    root: clientRoot,
    logLevel: 'warn',
    build: {
      outDir,
      emptyOutDir: true,
      minify: true,
      target: 'es2022',
      lib: { entry: path.join(clientRoot, 'test/support/browserActor.ts'), formats: ['iife'], name: 'sivraBench', fileName: () => 'page.js' },
    },
  });
  writeFileSync(path.join(outDir, 'index.html'), '<!doctype html><meta charset="utf-8"><script src="page.js"></script>');
  return outDir;
}

// Each page comes from the relay itself, on one of two loopback origins
// (127.0.0.1 and localhost), so each keeps its own storage and talks to the
// relay on its own origin.
async function openActor(browser, origin) {
  const page = await browser.newPage();
  await page.goto(`${origin}/web/index.html`);
  await page.waitForFunction(() => window.sivraActor !== undefined);
  return page;
}

const call = (page, op, ...args) =>
  page.evaluate(([op, args]) => window.sivraActor[op](...args), [op, args]);

/** Sends `count` texts from `sender` and waits until `receiver` acknowledged them all. */
async function sendAndFile(sender, receiver, peer, count, label) {
  const ackedBefore = (await call(receiver, 'inbox')).acked.length;
  const started = Date.now();
  const result = await sender.evaluate(
    async ([peer, count, label]) => {
      let sealed = 0;
      for (let i = 0; i < count; i++) {
        const sent = await window.sivraActor.sendText(peer, `${label} ${i}`);
        if (sent.error) throw new Error(sent.error);
        if (sent.sealed) sealed++;
      }
      return { sealed };
    },
    [peer, count, label],
  );
  await receiver.evaluate(
    async (target) => {
      while (window.sivraActor.inbox().acked.length < target) await new Promise((r) => setTimeout(r, 5));
    },
    ackedBefore + count,
  );
  const seconds = (Date.now() - started) / 1000;
  return { rate: count / seconds, seconds, sealed: result.sealed };
}

async function main() {
  const pageDir = await buildActorPage();
  const relay = await startRelay(pageDir);
  const browser = await chromium.launch({
    executablePath: chromiumBin,
    headless: true,
    args: ['--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    const aliceBase = relay.base;
    const bobBase = relay.base.replace('127.0.0.1', 'localhost');
    const alice = await openActor(browser, aliceBase);
    const bob = await openActor(browser, bobBase);
    const A = (await call(alice, 'setup', { relayBase: aliceBase })).pubkeyHex;
    const B = (await call(bob, 'setup', { relayBase: bobBase })).pubkeyHex;
    await call(alice, 'logIn');
    await call(bob, 'logIn');
    const name = `bench_${Date.now().toString(36).slice(-6)}`;
    await call(alice, 'claimUsername', name);
    await call(bob, 'openChatWith', name);
    await call(alice, 'startInbox');
    await call(bob, 'startInbox');

    const direct = await sendAndFile(bob, alice, A, MESSAGES, 'direct');
    console.log(`messaging: direct text, sent and filed end to end: ${direct.rate.toFixed(1)} msg/s (${MESSAGES} in ${direct.seconds.toFixed(2)} s)`);

    await call(alice, 'shareToken', B);
    await bob.evaluate(async (peer) => {
      while (!window.sivraActor.peerToken(peer)) await new Promise((r) => setTimeout(r, 20));
    }, A);
    await call(bob, 'setPeerHomeRelay', A, bobBase);
    const sealed = await sendAndFile(bob, alice, A, MESSAGES, 'sealed');
    console.log(`messaging: sealed text, sent and filed end to end: ${sealed.rate.toFixed(1)} msg/s (${MESSAGES} in ${sealed.seconds.toFixed(2)} s, ${sealed.sealed} went sealed)`);

    // The queued batch is direct messages (bob forgets alice's token).
    await call(bob, 'forgetPeerToken', A);
    await call(alice, 'stopInbox');
    await bob.evaluate(async ([peer, count]) => {
      for (let i = 0; i < count; i++) {
        const sent = await window.sivraActor.sendText(peer, `queued ${i}`);
        if (sent.error) throw new Error(sent.error);
      }
    }, [A, CATCHUP]);
    const catchupMs = await alice.evaluate(async (count) => {
      const actor = window.sivraActor;
      const before = actor.inbox().acked.length;
      const started = performance.now();
      actor.startInbox();
      while (actor.inbox().acked.length < before + count) await new Promise((r) => setTimeout(r, 5));
      return performance.now() - started;
    }, CATCHUP);
    const verdict = catchupMs < 5000 ? 'within' : 'OVER';
    console.log(`messaging: catch-up of ${CATCHUP} envelopes processed and filed in ${(catchupMs / 1000).toFixed(2)} s (${verdict} the 5 s target)`);
  } finally {
    await browser.close();
    await relay.stop();
    rmSync(pageDir, { recursive: true, force: true });
  }
}

main().catch((err) => {
  console.error('messaging benchmark failed:', err);
  process.exit(1);
});
