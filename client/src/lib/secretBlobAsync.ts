import { decryptWithSecret, encryptWithSecret } from './secretBlob';

// The secret-blob operations as promises. In a page with Web Workers the
// slow key derivation runs in a worker, so the screen keeps drawing; where
// there is no Worker (Node) or the worker cannot start, the same functions
// run on the calling thread. Results and failure texts are identical.

export type SecretBlobRequest =
  | { id: number; op: 'encrypt'; plaintext: Uint8Array; secret: string }
  | { id: number; op: 'decrypt'; blobB64: string; secret: string };

export type SecretBlobReply =
  | { id: number; ok: true; blobB64?: string; plaintext?: Uint8Array }
  | { id: number; ok: false; message: string };

type Pending = {
  request: SecretBlobRequest;
  resolve: (reply: SecretBlobReply) => void;
};

let worker: Worker | null = null;
let workerBroken = false;
let nextId = 1;
const pending = new Map<number, Pending>();

function runHere(request: SecretBlobRequest): SecretBlobReply {
  try {
    return request.op === 'encrypt'
      ? { id: request.id, ok: true, blobB64: encryptWithSecret(request.plaintext, request.secret) }
      : { id: request.id, ok: true, plaintext: decryptWithSecret(request.blobB64, request.secret) };
  } catch (err) {
    return { id: request.id, ok: false, message: err instanceof Error ? err.message : String(err) };
  }
}

function abandonWorker(): void {
  workerBroken = true;
  worker?.terminate();
  worker = null;
  // Whatever was waiting on the worker is done here instead, in order.
  const waiting = [...pending.values()];
  pending.clear();
  for (const item of waiting) item.resolve(runHere(item.request));
}

function startWorker(): Worker | null {
  if (worker || workerBroken) return worker;
  if (typeof Worker === 'undefined') {
    workerBroken = true;
    return null;
  }
  try {
    worker = new Worker(new URL('./secretBlob.worker.ts', import.meta.url), { type: 'module' });
  } catch {
    workerBroken = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<SecretBlobReply>) => {
    const item = pending.get(event.data?.id);
    if (!item) return;
    pending.delete(event.data.id);
    item.resolve(event.data);
  };
  // A worker that fails to load (blocked script, no module workers) or
  // crashes leaves its requests to the page thread.
  worker.onerror = (event) => {
    event.preventDefault?.();
    abandonWorker();
  };
  worker.onmessageerror = () => abandonWorker();
  return worker;
}

/** Where derivations run now: in the worker, on this thread, or not decided yet. */
export function secretBlobThread(): 'worker' | 'page' | 'unused' {
  if (worker) return 'worker';
  return workerBroken ? 'page' : 'unused';
}

type WithoutId<T> = T extends unknown ? Omit<T, 'id'> : never;

function run(request: WithoutId<SecretBlobRequest>): Promise<SecretBlobReply> {
  const full = { ...request, id: nextId++ } as SecretBlobRequest;
  const target = startWorker();
  if (!target) return Promise.resolve(runHere(full));
  return new Promise((resolve) => {
    pending.set(full.id, { request: full, resolve });
    try {
      target.postMessage(full);
    } catch {
      abandonWorker();
    }
  });
}

/** `encryptWithSecret` without blocking the page; the current format, Base64. */
export async function encryptWithSecretAsync(plaintext: Uint8Array, secret: string): Promise<string> {
  const reply = await run({ op: 'encrypt', plaintext, secret });
  if (!reply.ok) throw new Error(reply.message);
  return reply.blobB64 as string;
}

/** `decryptWithSecret` without blocking the page; fails with the same texts. */
export async function decryptWithSecretAsync(blobB64: string, secret: string): Promise<Uint8Array> {
  const reply = await run({ op: 'decrypt', blobB64, secret });
  if (!reply.ok) throw new Error(reply.message);
  return reply.plaintext as Uint8Array;
}
