#!/usr/bin/env node
// Conversation-store benchmark in headless Chromium: appendMessage,
// listConversations and markConversationRead on large stores, plus how long
// the PIN key derivation keeps the page from drawing.
// Usage: node client/bench/run-client-state-bench.mjs [--runs N] [--only TEXT] [--pin-only] [--json]
//   --only TEXT  run only the store scenarios whose name contains TEXT
// 20 chats x 100 full-size pictures would be about 380 M characters, 72 times
// what Web Storage holds, so the picture case is timed at what the quota holds.
import { createReadStream, mkdtempSync, rmSync, statSync } from 'node:fs';
import { createServer } from 'node:http';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const benchDir = path.dirname(fileURLToPath(import.meta.url));
const argv = process.argv.slice(2);
const runsIndex = argv.indexOf('--runs');
const runs = runsIndex >= 0 ? Number(argv[runsIndex + 1]) : 7;
const asJson = argv.includes('--json');
const pinOnly = argv.includes('--pin-only');
const onlyIndex = argv.indexOf('--only');
const only = onlyIndex >= 0 ? argv[onlyIndex + 1] : null;

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

// One picture as the composer stores it: about 140 KiB of JPEG as Base64.
const PICTURE_CHARS = 190000;

const scenarios = [
  { name: 'text 200 chats x 200 messages', conversations: 200, messagesPerConversation: 200, imageChars: 0 },
  { name: 'text 200 chats, filled to 90% of quota', conversations: 200, messagesPerConversation: 0, imageChars: 0, fillQuotaShare: 0.9 },
  { name: 'images 20 chats x 100 pictures (2 KB thumbnails to fit)', conversations: 20, messagesPerConversation: 100, imageChars: 2000 },
  { name: 'images 20 chats x 1 full picture (what the quota holds)', conversations: 20, messagesPerConversation: 1, imageChars: PICTURE_CHARS },
];

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.mjs': 'text/javascript' };

function serve(root) {
  const server = createServer((req, res) => {
    const file = path.join(root, decodeURIComponent(new URL(req.url, 'http://x').pathname));
    if (!file.startsWith(root) || !statSync(file, { throwIfNoEntry: false })?.isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, { 'content-type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
    createReadStream(file).pipe(res);
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

function pad(text, width, right = false) {
  text = String(text);
  return right ? text.padStart(width) : text.padEnd(width);
}

function printScenario(result) {
  console.log(`\n${result.scenario}`);
  console.log(
    `  ${result.messages_per_conversation} messages per chat, store ${(result.store_chars / 1048576).toFixed(2)} Mi chars ` +
      `(${Math.round(result.quota_share * 100)}% of the 5 Mi quota), backend ${result.backend}`,
  );
  if (result.note) console.log(`  note: ${result.note}`);
  console.log(`  ${pad('operation', 30)}${pad('median ms', 11, true)}${pad('max ms', 10, true)}`);
  for (const t of result.timings) console.log(`  ${pad(t.op, 30)}${pad(t.median_ms, 11, true)}${pad(t.max_ms, 10, true)}`);
}

const outDir = mkdtempSync(path.join(tmpdir(), 'sivra-client-state-bench-'));
let server;
let browser;
try {
  await build({
    configFile: false,
    root: benchDir,
    base: './',
    logLevel: 'silent',
    worker: { format: 'es' },
    build: {
      outDir,
      emptyOutDir: true,
      target: 'es2022',
      rollupOptions: { input: path.join(benchDir, 'client-state.html') },
    },
  });
  server = await serve(outDir);
  const url = `http://127.0.0.1:${server.address().port}/client-state.html`;
  browser = await chromium.launch({
    executablePath: process.env.SIVRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  const page = await browser.newPage();
  await page.goto(url);
  await page.waitForFunction(() => 'sivraClientStateBench' in window);

  const quota = await page.evaluate(() => window.sivraClientStateBench.probeQuota());
  if (asJson) console.log(JSON.stringify({ suite: 'client-state', ...quota }));
  else {
    console.log(`client-state benchmark (Chromium, ${runs} runs per operation; target < 20 ms per operation on the text store)`);
    console.log(`Web Storage quota measured: ${quota.quota_chars} chars (the client assumes ${quota.assumed_chars})`);
  }
  for (const scenario of pinOnly ? [] : scenarios.filter((s) => !only || s.name.includes(only))) {
    const result = await page.evaluate(([s, n]) => window.sivraClientStateBench.runScenario(s, n), [scenario, runs]);
    if (asJson) console.log(JSON.stringify({ suite: 'client-state', ...result }));
    else printScenario(result);
  }

  const derivations = await page.evaluate(() => window.sivraClientStateBench.runDerivationCheck());
  if (asJson) {
    for (const d of derivations) console.log(JSON.stringify({ suite: 'client-state', ...d }));
  } else {
    console.log('\nPIN key derivations (Argon2id 16 MiB + PBKDF2 200000), page responsiveness');
    console.log(`  ${pad('mode', 40)}${pad('total ms', 10, true)}${pad('longest stall ms', 18, true)}`);
    for (const d of derivations) console.log(`  ${pad(d.mode, 40)}${pad(d.total_ms, 10, true)}${pad(d.longest_stall_ms, 18, true)}`);
  }
} finally {
  await browser?.close();
  server?.close();
  rmSync(outDir, { recursive: true, force: true });
}
