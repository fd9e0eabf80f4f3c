// Loads the client's TypeScript modules and npm packages from plain Node scripts.
// The TypeScript entry is bundled once with the client's own Vite into a
// temporary directory and imported from there.
import { mkdtempSync, rmSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

export const repoRoot = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const clientDir = path.join(repoRoot, 'client');

const requireFromClient = createRequire(path.join(clientDir, 'package.json'));

/** Imports a file of an installed client package, e.g. ('@noble/hashes', 'pbkdf2.js'). */
export function importClientPackageFile(packageName, file) {
  return import(pathToFileURL(path.join(clientDir, 'node_modules', packageName, file)).href);
}

/** Bundles a TypeScript entry (absolute path) for Node and imports it. */
export async function importTypeScript(entry) {
  const { build } = await import(pathToFileURL(requireFromClient.resolve('vite')).href);
  const outDir = mkdtempSync(path.join(tmpdir(), 'sivra-ts-'));
  try {
    await build({
      configFile: false,
      root: clientDir,
      logLevel: 'silent',
      build: {
        outDir,
        emptyOutDir: true,
        minify: false,
        target: 'es2022',
        lib: { entry, formats: ['es'], fileName: () => 'bundle.mjs' },
      },
    });
    return await import(pathToFileURL(path.join(outDir, 'bundle.mjs')).href);
  } finally {
    rmSync(outDir, { recursive: true, force: true });
  }
}
