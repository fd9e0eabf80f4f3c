// Launches Debian's Chromium through playwright-core with the flags this machine
// needs (no sandbox as root, no background network traffic, fake media devices).
import { mkdtempSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium, type Browser } from 'playwright-core';

export const CHROMIUM_ARGS = [
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
  '--use-fake-device-for-media-stream',
  '--use-fake-ui-for-media-stream',
];

export function chromiumPath(): string {
  return process.env.SIVRA_CHROMIUM ?? '/usr/bin/chromium';
}

export async function launchChromium(extraArgs: string[] = []): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    args: [...CHROMIUM_ARGS, ...extraArgs],
  });
}

/** A fresh directory for screenshots and other artefacts a reviewer may want to see. */
export function artifactsDir(sub: string): string {
  const repoRoot = process.env.SIVRA_REPO ?? fileURLToPath(new URL('../../..', import.meta.url));
  const dir = path.join(repoRoot, 'client/artifacts', sub);
  return dir;
}

export function tempProfileDir(): string {
  return mkdtempSync(path.join(tmpdir(), 'sivra-chromium-'));
}
