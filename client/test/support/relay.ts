// Starts the real relay binary on an ephemeral loopback port for integration and
// browser tests. Each relay gets its own temporary data directory, so tests never
// share state; restart() keeps the port and the data directory.
import { spawn, type ChildProcess } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createInterface } from 'node:readline';

export interface RunningRelay {
  /** http://127.0.0.1:PORT */
  base: string;
  /** ws://127.0.0.1:PORT */
  wsBase: string;
  port: number;
  dataDir: string;
  /** Stops with SIGTERM and waits for the exit. */
  stop(): Promise<void>;
  /** Stops with SIGKILL (no clean shutdown) and waits for the exit. */
  kill(): Promise<void>;
  /** Starts the relay again on the same port and data directory. */
  restart(): Promise<void>;
  /** Stops the relay and removes its data directory. */
  dispose(): Promise<void>;
  /** Everything the relay printed so far (stdout and stderr). */
  output(): string;
}

export interface StartRelayOptions {
  /** Directory served at /web/ (defaults to SIVRA_WEB_ROOT or client/dist). */
  webRoot?: string | null;
  /** Extra command-line options. */
  args?: string[];
  env?: Record<string, string>;
}

const repoRoot = process.env.SIVRA_REPO ?? fileURLToPath(new URL('../../..', import.meta.url));

export function relayBinary(): string {
  return process.env.SIVRA_RELAY_BIN ?? path.join(repoRoot, 'build/relay/sivra-relay');
}

export function defaultWebRoot(): string {
  return process.env.SIVRA_WEB_ROOT ?? path.join(repoRoot, 'client/dist');
}

function launch(listen: string, dataDir: string, options: StartRelayOptions, log: string[]) {
  const args = ['--listen', listen, '--data-dir', dataDir];
  const webRoot = options.webRoot === undefined ? defaultWebRoot() : options.webRoot;
  if (webRoot) args.push('--web-root', webRoot);
  args.push(...(options.args ?? []));
  const child = spawn(relayBinary(), args, {
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { ...process.env, ...(options.env ?? {}) },
  });
  child.stderr!.on('data', (chunk: Buffer) => log.push(chunk.toString()));
  const port = new Promise<number>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    let first = true;
    lines.on('line', (line) => {
      log.push(line + '\n');
      if (!first) return;
      first = false;
      const match = /^listening on .*:(\d+)\s*$/.exec(line);
      if (match) resolve(Number(match[1]));
      else reject(new Error(`relay printed an unexpected first line: ${line}`));
    });
    child.once('exit', (code, signal) =>
      reject(new Error(`relay exited before listening (code ${code}, signal ${signal}):\n${log.join('')}`)),
    );
    child.once('error', reject);
  });
  return { child, port };
}

function waitForExit(child: ChildProcess, signal: NodeJS.Signals): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return Promise.resolve();
  return new Promise((resolve) => {
    child.once('exit', () => resolve());
    child.kill(signal);
  });
}

export async function startRelay(options: StartRelayOptions = {}): Promise<RunningRelay> {
  const dataDir = mkdtempSync(path.join(tmpdir(), 'sivra-relay-test-'));
  const log: string[] = [];
  let { child, port: portPromise } = launch('127.0.0.1:0', dataDir, options, log);
  const port = await portPromise;
  const relay: RunningRelay = {
    base: `http://127.0.0.1:${port}`,
    wsBase: `ws://127.0.0.1:${port}`,
    port,
    dataDir,
    stop: () => waitForExit(child, 'SIGTERM'),
    kill: () => waitForExit(child, 'SIGKILL'),
    async restart() {
      await waitForExit(child, 'SIGTERM');
      // The old socket may linger briefly; retry the bind a few times.
      for (let attempt = 0; ; attempt++) {
        const next = launch(`127.0.0.1:${port}`, dataDir, options, log);
        try {
          await next.port;
          child = next.child;
          return;
        } catch (err) {
          if (attempt >= 20) throw err;
          await new Promise((r) => setTimeout(r, 100));
        }
      }
    },
    async dispose() {
      await waitForExit(child, 'SIGTERM');
      rmSync(dataDir, { recursive: true, force: true });
    },
    output: () => log.join(''),
  };
  return relay;
}
