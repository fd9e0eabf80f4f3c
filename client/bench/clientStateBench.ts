// Runs in a browser page: times the conversation store's operations on large
// stores. The store is one JSON value parsed and written whole by every
// operation, so its size is what the timings follow.
import {
  appendMessage,
  listConversations,
  markConversationRead,
  CONVERSATIONS_KEY,
} from '../src/lib/conversations';
import type { Conversation, ConversationMap } from '../src/lib/conversations';
import type { Message } from '../src/lib/message';
import { decryptWithSecret, encryptWithSecret } from '../src/lib/secretBlob';
import { decryptWithSecretAsync, encryptWithSecretAsync, secretBlobThread } from '../src/lib/secretBlobAsync';
import { STORE_QUOTA_CHARS } from '../src/lib/storeUsage';

export type Scenario = {
  name: string;
  conversations: number;
  messagesPerConversation: number;
  /** Base64 characters of each image; 0 for text messages. */
  imageChars: number;
  /** When set, messagesPerConversation is chosen so the store fills this share of the quota. */
  fillQuotaShare?: number;
};

export type OpTiming = { op: string; runs: number; median_ms: number; max_ms: number };

export type ScenarioResult = {
  scenario: string;
  store_chars: number;
  quota_share: number;
  backend: 'localStorage' | 'memory';
  note?: string;
  timings: OpTiming[];
};

const NOW = Math.floor(Date.now() / 1000);

function hex(n: number, length = 64): string {
  return n.toString(16).padStart(length, '0');
}

function base64Filler(chars: number): string {
  // Random-looking Base64 so no layer can take a shortcut on repeated text.
  const alphabet = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';
  let out = '';
  let x = 12345;
  for (let i = 0; i < chars; i++) {
    x = (x * 1103515245 + 12345) & 0x7fffffff;
    out += alphabet[x & 63];
  }
  return out;
}

function makeMessage(peer: string, index: number, image: string | null): Message {
  const envelopeId = `${hex(index, 8)}-0000-4000-8000-${peer.slice(0, 12)}`;
  const incoming = index % 2 === 0;
  const message: Message = {
    id: incoming ? `recv-${envelopeId.slice(0, 16)}` : `local-${NOW * 1000 + index}-abc123`,
    envelope_id: envelopeId,
    direction: incoming ? 'in' : 'out',
    peer_pubkey: peer,
    text: image ? '' : `Повідомлення номер ${index}: ok, see you at 7?`,
    ts: NOW - 3600 + index,
    ttl: 604800,
    expires_at: NOW - 3600 + index + 604800,
    status: incoming ? 'received' : 'sent',
  };
  if (image) message.image = { data_b64: image, mime: 'image/jpeg', w: 1024, h: 768 };
  return message;
}

export function buildStore(scenario: Scenario): ConversationMap {
  const image = scenario.imageChars ? base64Filler(scenario.imageChars) : null;
  const map: ConversationMap = {};
  for (let c = 0; c < scenario.conversations; c++) {
    const peer = hex(c + 1);
    const conversation: Conversation = {
      peer_pubkey: peer,
      peer_username: `user_${c}`,
      peer_home_relay: 'relay.example',
      messages: [],
      updated_at: NOW - c,
    };
    for (let m = 0; m < scenario.messagesPerConversation; m++) conversation.messages.push(makeMessage(peer, m, image));
    map[peer] = conversation;
  }
  return map;
}

/** A Web Storage stand-in without a quota, for stores larger than the browser allows. */
class MemoryStorage implements Storage {
  private data = new Map<string, string>();
  get length() {
    return this.data.size;
  }
  clear() {
    this.data.clear();
  }
  getItem(key: string) {
    return this.data.get(key) ?? null;
  }
  key(index: number) {
    return [...this.data.keys()][index] ?? null;
  }
  removeItem(key: string) {
    this.data.delete(key);
  }
  setItem(key: string, value: string) {
    this.data.set(key, String(value));
  }
}

const realStorage = window.localStorage;

function useStorage(storage: Storage) {
  Object.defineProperty(window, 'localStorage', { value: storage, configurable: true, writable: true });
}

function time<T = number>(op: string, runs: number, body: (input: T) => void, prepare?: (run: number) => T): OpTiming {
  const samples: number[] = [];
  for (let run = 0; run < runs; run++) {
    const input = prepare ? prepare(run) : (run as T);
    const start = performance.now();
    body(input);
    samples.push(performance.now() - start);
  }
  samples.sort((a, b) => a - b);
  const round = (x: number) => Math.round(x * 10) / 10;
  return { op, runs, median_ms: round(samples[Math.floor(samples.length / 2)]), max_ms: round(samples[samples.length - 1]) };
}

function fitted(scenario: Scenario): Scenario {
  if (!scenario.fillQuotaShare) return scenario;
  const sample = JSON.stringify(buildStore({ ...scenario, messagesPerConversation: 10 })).length;
  const empty = JSON.stringify(buildStore({ ...scenario, messagesPerConversation: 0 })).length;
  const perMessage = (sample - empty) / (10 * scenario.conversations);
  const budget = scenario.fillQuotaShare * STORE_QUOTA_CHARS - empty;
  return { ...scenario, messagesPerConversation: Math.max(1, Math.floor(budget / (perMessage * scenario.conversations))) };
}

export function runScenario(requested: Scenario, runs = 7): ScenarioResult & { messages_per_conversation: number } {
  const scenario = fitted(requested);
  const text = JSON.stringify(buildStore(scenario));
  const fits = text.length + CONVERSATIONS_KEY.length <= STORE_QUOTA_CHARS;
  const storage = fits ? realStorage : new MemoryStorage();
  useStorage(storage);
  storage.clear();
  let note: string | undefined;
  try {
    storage.setItem(CONVERSATIONS_KEY, text);
  } catch (err) {
    note = `the browser refused the store: ${(err as Error).name}`;
    useStorage(new MemoryStorage());
    window.localStorage.setItem(CONVERSATIONS_KEY, text);
  }
  if (!fits) note = `does not fit in Web Storage (${(text.length / STORE_QUOTA_CHARS).toFixed(1)}× the quota); timed on an in-memory stand-in`;

  const peers = Object.keys(JSON.parse(text));
  const timings: OpTiming[] = [];
  timings.push(time('JSON.parse (whole store)', runs, () => JSON.parse(window.localStorage.getItem(CONVERSATIONS_KEY) as string)));
  const parsed = JSON.parse(text);
  timings.push(time('JSON.stringify (whole store)', runs, () => JSON.stringify(parsed)));
  timings.push(time('getItem (whole store)', runs, () => window.localStorage.getItem(CONVERSATIONS_KEY)));
  // A new string every run, as each write brings one: the browser caches
  // the conversion of a string it has seen before.
  timings.push(
    time(
      'setItem (whole store)',
      runs,
      (fresh: string) => window.localStorage.setItem(CONVERSATIONS_KEY, fresh),
      (run) => {
        const fresh = JSON.stringify(parsed) + ' '.repeat(run % 2);
        fresh.charCodeAt(fresh.length - 1);
        return fresh;
      },
    ),
  );
  timings.push(time('listConversations', runs, () => listConversations()));
  timings.push(
    time('appendMessage (text)', runs, (run) => {
      const peer = peers[run % peers.length];
      if (!appendMessage(peer, makeMessage(peer, 100000 + run, null))) throw new Error('appendMessage not stored');
    }),
  );
  timings.push(time('markConversationRead', runs, (run) => markConversationRead(peers[run % peers.length])));

  window.localStorage.clear();
  useStorage(realStorage);
  return {
    scenario: scenario.name,
    messages_per_conversation: scenario.messagesPerConversation,
    store_chars: text.length,
    quota_share: Math.round((text.length / STORE_QUOTA_CHARS) * 1000) / 1000,
    backend: fits && !note ? 'localStorage' : 'memory',
    note,
    timings,
  };
}

export type DerivationResult = { mode: string; total_ms: number; longest_stall_ms: number };

/** Longest gap between 5 ms timer ticks while `work` runs: how long the page could not draw or react. */
async function longestStall(work: () => Promise<unknown>): Promise<{ total: number; stall: number }> {
  let last = performance.now();
  let stall = 0;
  const timer = setInterval(() => {
    const now = performance.now();
    stall = Math.max(stall, now - last);
    last = now;
  }, 5);
  const start = performance.now();
  await new Promise((r) => setTimeout(r, 20));
  last = performance.now();
  await work();
  const total = performance.now() - start - 20;
  await new Promise((r) => setTimeout(r, 20));
  clearInterval(timer);
  return { total: Math.round(total), stall: Math.round(stall) };
}

/** An unlock attempt's derivations (Argon2id then PBKDF2 for a wrong PIN), on and off the page thread. */
export async function runDerivationCheck(): Promise<DerivationResult[]> {
  const blob = encryptWithSecret(new Uint8Array(32), '123456');
  const results: DerivationResult[] = [];
  const idle = await longestStall(() => new Promise((r) => setTimeout(r, 1000)));
  results.push({ mode: 'idle page (timer baseline)', total_ms: idle.total, longest_stall_ms: idle.stall });
  const warmUp = await longestStall(() => decryptWithSecretAsync(blob, '123456'));
  results.push({ mode: `${secretBlobThread()}: first derivation (cold)`, total_ms: warmUp.total, longest_stall_ms: warmUp.stall });
  const offThread = await longestStall(async () => {
    await decryptWithSecretAsync(blob, '123456');
    await decryptWithSecretAsync(blob, '000000').catch(() => undefined);
    await encryptWithSecretAsync(new Uint8Array(32), '123456');
  });
  results.push({ mode: `${secretBlobThread()}: right PIN, wrong PIN, set PIN`, total_ms: offThread.total, longest_stall_ms: offThread.stall });
  const onThread = await longestStall(async () => {
    decryptWithSecret(blob, '123456');
    await new Promise((r) => setTimeout(r, 0));
    try {
      decryptWithSecret(blob, '000000');
    } catch {
      // expected
    }
    await new Promise((r) => setTimeout(r, 0));
    encryptWithSecret(new Uint8Array(32), '123456');
  });
  results.push({ mode: 'page, synchronous: the same three', total_ms: onThread.total, longest_stall_ms: onThread.stall });
  return results;
}

/** The longest value one key takes before setItem throws (key length included), found by bisection. */
export function probeQuota(): { quota_chars: number; assumed_chars: number } {
  const key = 'sivra.quota_probe.v1';
  realStorage.clear();
  let low = 0;
  let high = 8 * 1024 * 1024;
  while (high - low > 1024) {
    const mid = Math.floor((low + high) / 2);
    try {
      realStorage.setItem(key, 'x'.repeat(mid));
      low = mid;
    } catch {
      high = mid;
    }
  }
  realStorage.clear();
  return { quota_chars: low + key.length, assumed_chars: STORE_QUOTA_CHARS };
}

declare global {
  interface Window {
    sivraClientStateBench: {
      runScenario: typeof runScenario;
      runDerivationCheck: typeof runDerivationCheck;
      probeQuota: typeof probeQuota;
    };
  }
}

window.sivraClientStateBench = { runScenario, runDerivationCheck, probeQuota };
