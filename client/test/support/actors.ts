// Runs messaging actors in worker threads, each with its own storage and
// session, built once per test process from the real client modules.
import { Worker } from 'node:worker_threads';
import { mkdtempSync, rmSync } from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { build } from 'vite';
import type { Actor } from './messagingActor';

const clientRoot = fileURLToPath(new URL('../..', import.meta.url));

let bundle: Promise<string> | null = null;

/** Bundles the worker entry (with `ws` left to Node's resolution). */
export function actorBundle(): Promise<string> {
  bundle ??= (async () => {
    const cacheRoot = path.join(clientRoot, 'node_modules/.cache');
    const { mkdirSync } = await import('node:fs');
    mkdirSync(cacheRoot, { recursive: true });
    const outDir = mkdtempSync(path.join(cacheRoot, 'sivra-actor-'));
    process.once('exit', () => rmSync(outDir, { recursive: true, force: true }));
    await build({
      configFile: false,
      root: clientRoot,
      logLevel: 'warn',
      ssr: { noExternal: true, external: ['ws'] },
      build: {
        ssr: path.join(clientRoot, 'test/support/actorWorker.ts'),
        outDir,
        emptyOutDir: true,
        minify: false,
        target: 'node20',
        rollupOptions: { output: { format: 'es', entryFileNames: 'actor-worker.mjs' } },
      },
    });
    return path.join(outDir, 'actor-worker.mjs');
  })();
  return bundle;
}

type Remote<T> = { [K in keyof T]: T[K] extends (...args: infer A) => infer R ? (...args: A) => Promise<Awaited<R>> : never };

export type ActorHandle = Remote<Actor> & { terminate(): Promise<void> };

export async function spawnActor(): Promise<ActorHandle> {
  const worker = new Worker(await actorBundle());
  let next = 0;
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: Error) => void }>();
  worker.on('message', (reply: { id: number; ok: boolean; value?: unknown; error?: string }) => {
    const waiter = pending.get(reply.id);
    pending.delete(reply.id);
    if (reply.ok) waiter?.resolve(reply.value);
    else waiter?.reject(new Error(reply.error));
  });
  worker.on('error', (err) => {
    for (const waiter of pending.values()) waiter.reject(err);
    pending.clear();
  });
  const call = (op: string, args: unknown[]) =>
    new Promise((resolve, reject) => {
      const id = next++;
      pending.set(id, { resolve, reject });
      worker.postMessage({ id, op, args });
    });
  return new Proxy({} as ActorHandle, {
    get(_target, op: string) {
      if (op === 'terminate') return async () => void (await worker.terminate());
      if (op === 'then') return undefined;
      return (...args: unknown[]) => call(op, args);
    },
  });
}

/** Polls `probe` until it returns a truthy value (or fails after `timeoutMs`). */
export async function eventually<T>(probe: () => Promise<T>, what: string, timeoutMs = 20000): Promise<T> {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}
