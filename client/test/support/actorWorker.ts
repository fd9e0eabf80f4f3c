// Worker-thread entry of a messaging actor: gives the client a page-like
// environment (Web Storage in memory, a WebSocket) and answers calls from the
// test over the message port.
import { parentPort } from 'node:worker_threads';
import WebSocket from 'ws';
import { createActor, type ActorOperation } from './messagingActor';
import { MemoryStorage } from './memoryStorage';

(globalThis as { localStorage?: Storage }).localStorage = new MemoryStorage();
const actor = createActor({ WebSocketImpl: WebSocket as never });

parentPort!.on('message', async (request: { id: number; op: ActorOperation; args: unknown[] }) => {
  try {
    const run = actor[request.op] as (...args: unknown[]) => unknown;
    const value = await run(...request.args);
    parentPort!.postMessage({ id: request.id, ok: true, value: value === undefined ? null : JSON.parse(JSON.stringify(value)) });
  } catch (err) {
    parentPort!.postMessage({ id: request.id, ok: false, error: err instanceof Error ? `${err.message}` : String(err) });
  }
});
