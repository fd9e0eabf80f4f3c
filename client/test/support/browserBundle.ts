// Bundles a test entry for the browser (one classic script) and serves it on
// a made-up origin inside a Playwright page, so each page gets its own origin
// and storage without any web server.
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { Page } from 'playwright-core';

const clientRoot = fileURLToPath(new URL('../..', import.meta.url));
const built = new Map<string, Promise<string>>();

/** The bundled script text of `entry` (a path relative to client/). */
export function browserBundle(entry: string): Promise<string> {
  let pending = built.get(entry);
  if (!pending) {
    pending = (async () => {
      const cacheRoot = path.join(clientRoot, 'node_modules/.cache');
      mkdirSync(cacheRoot, { recursive: true });
      const outDir = mkdtempSync(path.join(cacheRoot, 'sivra-page-'));
      process.once('exit', () => rmSync(outDir, { recursive: true, force: true }));
      await build({
        configFile: false,
        root: clientRoot,
        logLevel: 'warn',
        build: {
          outDir,
          emptyOutDir: true,
          minify: false,
          target: 'es2022',
          lib: { entry: path.join(clientRoot, entry), formats: ['iife'], name: 'sivraTestPage', fileName: () => 'page.js' },
        },
      });
      return readFileSync(path.join(outDir, 'page.js'), 'utf8');
    })();
    built.set(entry, pending);
  }
  return pending;
}

/**
 * Opens `origin` (for example "http://media.test") in the page as an empty
 * document running the bundled `entry`; other requests go to the network.
 */
export async function openTestPage(page: Page, origin: string, entry: string): Promise<void> {
  const script = await browserBundle(entry);
  await page.route(`${origin}/**`, (route) => {
    const url = new URL(route.request().url());
    if (url.pathname === '/page.js') {
      return route.fulfill({ status: 200, contentType: 'text/javascript', body: script });
    }
    return route.fulfill({
      status: 200,
      contentType: 'text/html',
      body: '<!doctype html><meta charset="utf-8"><title>test</title><script src="/page.js"></script>',
    });
  });
  await page.goto(`${origin}/`);
}
