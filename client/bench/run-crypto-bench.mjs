#!/usr/bin/env node
// Crypto benchmark of the client: runs bench/cryptoBench.ts in Node and in headless
// Chromium and prints one JSON object per line:
//   {"suite":"crypto","runtime":"node"|"chromium","op":...,"ops_per_s":...}  (throughput)
//   {"suite":"crypto","runtime":"node"|"chromium","op":...,"ms":...}         (one KDF derivation)
// Usage: node client/bench/run-crypto-bench.mjs [--seconds N] [--node-only | --browser-only]
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import { build } from 'vite';
import { chromium } from 'playwright-core';

const clientDir = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const argv = process.argv.slice(2);
const flag = (name) => argv.includes(name);
const secondsIndex = argv.indexOf('--seconds');
const seconds = secondsIndex >= 0 ? Number(argv[secondsIndex + 1]) : 1;

const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--no-first-run',
];

async function bundle(outDir) {
  await build({
    configFile: false,
    root: clientDir,
    logLevel: 'silent',
    build: {
      outDir,
      emptyOutDir: true,
      minify: false,
      target: 'es2022',
      lib: {
        entry: path.join(clientDir, 'bench/cryptoBench.ts'),
        name: 'SivraCryptoBench',
        formats: ['es', 'iife'],
        fileName: (format) => (format === 'es' ? 'bench.mjs' : 'bench.iife.js'),
      },
    },
  });
}

function print(runtime, results) {
  for (const result of results) console.log(JSON.stringify({ suite: 'crypto', runtime, ...result }));
}

async function inChromium(iifeFile) {
  const browser = await chromium.launch({
    executablePath: process.env.SIVRA_CHROMIUM ?? '/usr/bin/chromium',
    headless: true,
    args: CHROMIUM_ARGS,
  });
  try {
    const page = await browser.newPage();
    await page.setContent('<!doctype html><title>crypto bench</title>');
    await page.addScriptTag({ content: readFileSync(iifeFile, 'utf8') });
    return await page.evaluate((options) => globalThis.SivraCryptoBench.runCryptoBench(options), { seconds });
  } finally {
    await browser.close();
  }
}

const outDir = mkdtempSync(path.join(tmpdir(), 'sivra-crypto-bench-'));
try {
  await bundle(outDir);
  if (!flag('--browser-only')) {
    const { runCryptoBench } = await import(pathToFileURL(path.join(outDir, 'bench.mjs')).href);
    print('node', runCryptoBench({ seconds }));
  }
  if (!flag('--node-only')) print('chromium', await inChromium(path.join(outDir, 'bench.iife.js')));
} finally {
  rmSync(outDir, { recursive: true, force: true });
}
