// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { base64ToBytes, encryptForPeer, generateIdentity, sealedEncrypt } from '../../src/lib/crypto';
import { appendMessage, ensureConversation, getConversation } from '../../src/lib/conversations';
import { blockPeer } from '../../src/lib/contacts';
import type { Message } from '../../src/lib/message';
import { setRelayBase } from '../../src/lib/relayConfig';
import { setSessionToken } from '../../src/lib/relay';
import { getPeerToken, setPeerToken } from '../../src/lib/sealedTokens';
import { processIncomingEnvelope, RetryLaterError, UNDECRYPTABLE_TEXT } from '../../src/lib/inbound';
import { createInboxHandlers } from '../../src/app/inboxConsumer';
import { markOutgoingRead, removeMessageByEnvelope } from '../../src/lib/conversations';
import { resetInboundHooks } from '../../src/lib/inboundHooks';
import { isStoreFullError } from '../../src/lib/storeFullError';
import { installFakeFetch, type FakeAnswer } from './fakeFetch';
import { limitStorageTo } from './storeTestHelpers';

const me = generateIdentity();
const alice = generateIdentity();
const mine = { seed: me.seed, myPubkeyHex: me.pubkeyHex };

// Blobs the fake relay serves, by envelope id.
let blobs: Record<string, FakeAnswer>;
let fetched: string[];

function serveBlobs() {
  fetched = [];
  installFakeFetch((call) => {
    const match = /\/api\/v1\/messages\/([^/]+)$/.exec(new URL(call.url).pathname);
    if (!match || call.method !== 'GET') return undefined;
    fetched.push(match[1]);
    return blobs[match[1]];
  });
}

function directBlob(plaintext: string, from = alice) {
  return { bytes: base64ToBytes(encryptForPeer({ seed: from.seed, myPubkeyHex: from.pubkeyHex, peerPubkeyHex: me.pubkeyHex, plaintext })) };
}

function sealedBlob(payload: unknown, ts = 1_900_000_000, from = alice) {
  const sealed = sealedEncrypt({ seed: from.seed, myPubkeyHex: from.pubkeyHex, peerPubkeyHex: me.pubkeyHex, payload, to: me.pubkeyHex, ts });
  return { bytes: base64ToBytes(sealed.blobB64) };
}

function direct(id: string, extra: Record<string, unknown> = {}) {
  return { envelope_id: id, sender_pubkey_hex: alice.pubkeyHex, from_username: 'alice', ts: 1_900_000_000, ttl: 3600, expires_at: 1_900_003_600, ...extra };
}

function aliceMessages(): Message[] {
  return getConversation(alice.pubkeyHex)?.messages ?? [];
}

beforeEach(() => {
  localStorage.clear();
  blobs = {};
  setRelayBase('http://own.test');
  setSessionToken('tok');
  resetInboundHooks();
  vi.setSystemTime(new Date(1_900_000_100 * 1000));
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
  serveBlobs();
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('direct envelopes', () => {
  it('files text with the announced name, time and expiry, once', async () => {
    blobs.e1 = directBlob('привіт');
    const filed = await processIncomingEnvelope({ envMeta: direct('e1'), ...mine });
    expect(filed).toMatchObject({ id: 'recv-e1', envelope_id: 'e1', direction: 'in', text: 'привіт', ts: 1_900_000_000, ttl: 3600, expires_at: 1_900_003_600, status: 'received' });
    expect(getConversation(alice.pubkeyHex)?.peer_username).toBe('alice');
    await expect(processIncomingEnvelope({ envMeta: direct('e1'), ...mine })).resolves.toBeUndefined();
    expect(aliceMessages()).toHaveLength(1);
    expect(fetched).toEqual(['e1']);
  });

  it('ignores a blocked sender before any request', async () => {
    blockPeer(alice.pubkeyHex);
    blobs.e1 = directBlob('hi');
    await expect(processIncomingEnvelope({ envMeta: direct('e1'), ...mine })).resolves.toBeUndefined();
    expect(fetched).toEqual([]);
    expect(getConversation(alice.pubkeyHex)).toBeNull();
  });

  it('files one placeholder for a blob that does not decrypt, refreshing the username', async () => {
    const mallory = generateIdentity();
    blobs.e1 = directBlob('secret', mallory);
    ensureConversation({ peerPubkey: alice.pubkeyHex, peerUsername: 'old' });
    const filed = await processIncomingEnvelope({ envMeta: direct('e1', { from_username: 'alice2' }), ...mine });
    expect(filed).toMatchObject({ status: 'undecryptable', text: null, error: UNDECRYPTABLE_TEXT });
    await processIncomingEnvelope({ envMeta: direct('e1'), ...mine });
    expect(aliceMessages()).toHaveLength(1);
    expect(getConversation(alice.pubkeyHex)?.peer_username).toBe('alice2');
  });

  it('clears a known username when none is announced', async () => {
    ensureConversation({ peerPubkey: alice.pubkeyHex, peerUsername: 'alice' });
    blobs.e1 = directBlob('hi');
    await processIncomingEnvelope({ envMeta: direct('e1', { from_username: undefined }), ...mine });
    expect(getConversation(alice.pubkeyHex)?.peer_username).toBeNull();
  });

  it.each([
    ['a JSON "text" kind is filed as the raw text', '{"kind":"text","text":"hi"}', { text: '{"kind":"text","text":"hi"}' }],
    ['an image payload', JSON.stringify({ kind: 'image', data_b64: 'AAAA', w: 2, h: 3, caption: 'cap' }), { text: 'cap', image: { data_b64: 'AAAA', mime: 'image/jpeg', w: 2, h: 3 } }],
    ['a voice payload', JSON.stringify({ kind: 'voice', data_b64: 'BBBB', duration_ms: 2500.7 }), { text: '', voice: { data_b64: 'BBBB', mime: 'audio/webm', duration_ms: 2500 } }],
    ['an unknown kind as text', '{"kind":"poll"}', { text: '{"kind":"poll"}' }],
  ])('files %s', async (_name, plaintext, fields) => {
    blobs.e1 = directBlob(plaintext);
    await processIncomingEnvelope({ envMeta: direct('e1'), ...mine });
    expect(aliceMessages()[0]).toMatchObject(fields);
  });

  it('accepts only a well-formed sealed token and replaces an older one', async () => {
    const good = 'ab'.repeat(32);
    for (const [id, token] of [['e1', 'AB'.repeat(32)], ['e2', 'a'.repeat(63)], ['e3', good], ['e4', 'cd'.repeat(32)]]) {
      blobs[id] = directBlob(JSON.stringify({ kind: 'sealed_token', token }));
      await expect(processIncomingEnvelope({ envMeta: direct(id), ...mine })).resolves.toBeUndefined();
      if (id === 'e2') expect(getPeerToken(alice.pubkeyHex)).toBeNull();
      if (id === 'e3') expect(getPeerToken(alice.pubkeyHex)).toBe(good);
    }
    expect(getPeerToken(alice.pubkeyHex)).toBe('cd'.repeat(32));
    expect(aliceMessages()).toHaveLength(0);
  });

  it('applies reactions from the sender and ignores ones for unknown targets or outside the set', async () => {
    appendMessage(alice.pubkeyHex, { id: 'local-1', envelope_id: 'mine1', direction: 'out', peer_pubkey: alice.pubkeyHex, text: 'x', status: 'sent' });
    const react = (id: string, payload: object) => {
      blobs[id] = directBlob(JSON.stringify({ kind: 'reaction', ...payload }));
      return processIncomingEnvelope({ envMeta: direct(id), ...mine });
    };
    await react('r1', { target_envelope_id: 'mine1', emoji: '👍', op: 'add' });
    await react('r2', { target_envelope_id: 'mine1', emoji: '🍕', op: 'whatever' });
    await react('r3', { target_envelope_id: 'nope', emoji: '😂', op: 'add' });
    expect(aliceMessages()[0].reactions).toEqual({ '👍': [alice.pubkeyHex] });
    await react('r4', { target_envelope_id: 'mine1', emoji: '❤️', op: 'sure' });
    expect(aliceMessages()[0].reactions).toEqual({ '❤️': [alice.pubkeyHex] });
    await react('r5', { target_envelope_id: 'mine1', op: 'remove' });
    expect(aliceMessages()[0].reactions).toEqual({});
  });

  it('yields nothing for a blob that is gone and asks to retry after a network or server failure', async () => {
    await expect(processIncomingEnvelope({ envMeta: direct('gone'), ...mine })).resolves.toBeUndefined();
    blobs.busy = { status: 503 };
    await expect(processIncomingEnvelope({ envMeta: direct('busy'), ...mine })).rejects.toBeInstanceOf(RetryLaterError);
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    await expect(processIncomingEnvelope({ envMeta: direct('net'), ...mine })).rejects.toBeInstanceOf(RetryLaterError);
    expect(aliceMessages()).toHaveLength(0);
  });

  it('rejects with a store-full error when the message cannot be filed', async () => {
    blobs.e1 = directBlob('z'.repeat(500));
    ensureConversation({ peerPubkey: alice.pubkeyHex, peerUsername: 'alice' });
    const lift = limitStorageTo(JSON.stringify(localStorage).length + 200);
    const err = await processIncomingEnvelope({ envMeta: direct('e1'), ...mine }).catch((e) => e);
    lift();
    expect(isStoreFullError(err)).toBe(true);
    expect(aliceMessages()).toHaveLength(0);
  });
});

describe('sealed envelopes', () => {
  const sealedMeta = (id: string) => ({ envelope_id: id, sealed: true, ts: 1_800_000_000, ttl: 3600 });

  it('files with the sender found inside, the signed time and the sealed flag, leaving names alone', async () => {
    ensureConversation({ peerPubkey: alice.pubkeyHex, peerUsername: 'alice' });
    blobs.s1 = sealedBlob({ kind: 'text', text: 'тихо' });
    const filed = await processIncomingEnvelope({ envMeta: sealedMeta('s1'), ...mine });
    expect(filed).toMatchObject({ peer_pubkey: alice.pubkeyHex, text: 'тихо', sealed: true, ts: 1_900_000_000, ttl: 3600 });
    expect(getConversation(alice.pubkeyHex)?.peer_username).toBe('alice');
    await processIncomingEnvelope({ envMeta: sealedMeta('s1'), ...mine });
    expect(aliceMessages()).toHaveLength(1);
  });

  it('files a payload without a string kind as text and drops a blocked sender after opening', async () => {
    blobs.s1 = sealedBlob({ text: 'plain' });
    await processIncomingEnvelope({ envMeta: sealedMeta('s1'), ...mine });
    expect(aliceMessages()[0]).toMatchObject({ text: 'plain', sealed: true });
    blockPeer(alice.pubkeyHex);
    blobs.s2 = sealedBlob({ kind: 'text', text: 'blocked' });
    await expect(processIncomingEnvelope({ envMeta: sealedMeta('s2'), ...mine })).resolves.toBeUndefined();
    expect(fetched).toContain('s2');
    expect(aliceMessages()).toHaveLength(1);
  });

  it('yields nothing for a sealed blob that does not open', async () => {
    blobs.s1 = { bytes: new Uint8Array(80) };
    await expect(processIncomingEnvelope({ envMeta: sealedMeta('s1'), ...mine })).resolves.toBeUndefined();
  });
});

describe('with the live-channel consumer', () => {
  function consumer(acks: string[], extra: { onProcessingFailed?: (err: unknown) => void; notifyIncoming?: (m: unknown) => void; emitConv?: (p: string) => void } = {}) {
    return createInboxHandlers({
      ...mine,
      processIncomingEnvelope,
      ack: (id) => acks.push(id),
      notifyIncoming: extra.notifyIncoming ?? (() => undefined),
      playMessageSound: () => undefined,
      emitConv: extra.emitConv ?? (() => undefined),
      emitGroup: () => undefined,
      emitMail: () => undefined,
      removeMessageByEnvelope,
      markOutgoingRead,
      currentRoute: () => 'chats',
      navigate: () => undefined,
      onState: () => undefined,
      onProcessingFailed: extra.onProcessingFailed,
      log: { info: () => undefined, warn: () => undefined, error: () => undefined },
    });
  }

  it('acknowledges what was handled and keeps store-full, unhandled group and mail envelopes on the relay', async () => {
    blobs.a = directBlob('one');
    blobs.b = directBlob('two');
    blobs.c = { status: 404 };
    const acks: string[] = [];
    const changed: string[] = [];
    await consumer(acks, { emitConv: (p) => changed.push(p) }).onCatchup!([
      direct('a'),
      direct('b'),
      direct('c'),
      { envelope_id: 'g1', group_id: 'grp', sender_pubkey_hex: alice.pubkeyHex },
      { envelope_id: 'm1', channel: 'mail' },
    ]);
    expect(acks).toEqual(['a', 'b', 'c']);
    expect(changed).toEqual([alice.pubkeyHex]);

    blobs.d = directBlob('x'.repeat(600));
    const failures: unknown[] = [];
    const notified: unknown[] = [];
    const handlers = consumer(acks, { onProcessingFailed: (err) => failures.push(err), notifyIncoming: (m) => notified.push(m) });
    const lift = limitStorageTo(JSON.stringify(localStorage).length + 200);
    await handlers.onNew!(direct('d'));
    await handlers.onCatchup!([direct('d')]);
    expect(acks).toEqual(['a', 'b', 'c']);
    expect(failures.map(isStoreFullError)).toEqual([true, true]);
    lift();
    await handlers.onNew!(direct('d'));
    expect(acks).toEqual(['a', 'b', 'c', 'd']);
    expect(notified).toEqual([expect.objectContaining({ text: 'x'.repeat(600) })]);
  });
});
