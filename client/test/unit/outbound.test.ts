// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { generateIdentity, decryptFromPeer } from '../../src/lib/crypto';
import { appendMessage, getConversation, ensureConversation } from '../../src/lib/conversations';
import type { Message } from '../../src/lib/message';
import { upsert } from '../../src/lib/contacts';
import { setRelayBase } from '../../src/lib/relayConfig';
import { setSessionToken } from '../../src/lib/relay';
import { setPeerToken } from '../../src/lib/sealedTokens';
import { peerHomeRelay } from '../../src/lib/sealedSend';
import { deleteForEveryone, sendReaction, sendReadReceipts, sendText, sendVoice } from '../../src/lib/outbound';
import { isStoreFullError } from '../../src/lib/storeFullError';
import { setPref } from '../../src/lib/prefs';
import { installFakeFetch, route } from './fakeFetch';
import { limitStorageTo } from './storeTestHelpers';

const me = generateIdentity();
const peer = generateIdentity();
const sender = { seed: me.seed, myPubkeyHex: me.pubkeyHex, peerPubkeyHex: peer.pubkeyHex };
const TOKEN = 'ab'.repeat(32);

let counter = 0;
const directOk = route('POST', '/api/v1/messages', () => ({ json: { envelope_id: `d${++counter}` } }));
const sealedOk = route('POST', '/api/v1/messages/sealed', () => ({ json: { envelope_id: `s${++counter}`, expires_at: 4_000_000_000 } }));
const sealedRefused = route('POST', '/api/v1/messages/sealed', { status: 403, json: { detail: 'invalid_delivery_token' } });

function messages(): Message[] {
  return getConversation(peer.pubkeyHex)?.messages ?? [];
}

function enableSealed() {
  setPeerToken(peer.pubkeyHex, TOKEN);
  upsert({ pubkey_hex: peer.pubkeyHex, home_relay: 'http://peer-home.test/' });
}

beforeEach(() => {
  localStorage.clear();
  setRelayBase('http://own.test');
  setSessionToken('tok');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('sendText', () => {
  it('without a token goes direct, files once and carries no sealed flag', async () => {
    const { calls } = installFakeFetch(directOk);
    const sent = (await sendText({ ...sender, plaintext: 'привіт', ttlSeconds: 3600 })) as Message;
    expect(sent).toMatchObject({ status: 'sent', direction: 'out', text: 'привіт' });
    expect(sent.sealed).toBeUndefined();
    expect(messages()).toHaveLength(1);
    expect(messages()[0]).toMatchObject({ envelope_id: sent.envelope_id, status: 'sent', expires_at: sent.ts! + 3600 });
    const body = calls[0].body as { blob: string; from: string; to: string };
    expect(body.from).toBe(me.pubkeyHex);
    expect(decryptFromPeer({ seed: peer.seed, myPubkeyHex: peer.pubkeyHex, peerPubkeyHex: me.pubkeyHex, blobB64: body.blob })).toBe('привіт');
  });

  it('with a token and a home relay goes sealed to that relay without authentication', async () => {
    enableSealed();
    const { calls } = installFakeFetch(sealedOk, directOk);
    const sent = (await sendText({ ...sender, plaintext: 'таємно', ttlSeconds: 60 })) as Message;
    expect(calls).toHaveLength(1);
    expect(calls[0].url).toBe('http://peer-home.test/api/v1/messages/sealed');
    expect(calls[0].headers.Authorization).toBeUndefined();
    expect(calls[0].body).toMatchObject({ to: peer.pubkeyHex, ttl: 60, delivery_token: TOKEN });
    expect(messages()).toEqual([
      expect.objectContaining({ sealed: true, status: 'sent', sealed_relay: 'http://peer-home.test', expires_at: 4_000_000_000, envelope_id: sent.envelope_id }),
    ]);
    expect(messages()[0].sealed_delete_key).toMatch(/^[0-9a-f]{64}$/);
  });

  it('falls back to direct when the sealed post is refused, filing the message once', async () => {
    enableSealed();
    const { calls } = installFakeFetch(sealedRefused, directOk);
    const sent = (await sendText({ ...sender, plaintext: 'x', ttlSeconds: 60 })) as Message;
    expect(calls.map((c) => new URL(c.url).pathname)).toEqual(['/api/v1/messages/sealed', '/api/v1/messages']);
    expect(messages()).toHaveLength(1);
    expect(messages()[0].sealed).toBeUndefined();
    expect(sent.status).toBe('sent');
  });

  it('marks the message failed with the relay text when the direct post fails', async () => {
    installFakeFetch(route('POST', '/api/v1/messages', { status: 413, json: { error: 'too_large' } }));
    await expect(sendText({ ...sender, plaintext: 'x', ttlSeconds: 60 })).rejects.toThrow('too_large');
    expect(messages()).toEqual([expect.objectContaining({ status: 'failed', error: 'too_large' })]);
    expect(messages()[0].envelope_id).toBeUndefined();
  });

  it('sends a control-kind plaintext without filing it; other JSON is filed as text', async () => {
    installFakeFetch(directOk);
    const control = await sendText({ ...sender, plaintext: '{"kind":"reaction","target_envelope_id":"e","emoji":"👍","op":"add"}', ttlSeconds: 60 });
    expect(control).toMatchObject({ status: 'sent', control: true });
    expect(messages()).toHaveLength(0);
    await sendText({ ...sender, plaintext: '{"kind":"text","text":"hi"}', ttlSeconds: 60 });
    expect(messages()[0].text).toBe('{"kind":"text","text":"hi"}');
  });

  it('sends nothing and keeps the store unchanged when the copy cannot be filed', async () => {
    ensureConversation({ peerPubkey: peer.pubkeyHex });
    const { calls } = installFakeFetch(directOk, sealedOk);
    enableSealed();
    const lift = limitStorageTo(JSON.stringify(localStorage).length + 300);
    const err = await sendText({ ...sender, plaintext: 'y'.repeat(400), ttlSeconds: 60 }).catch((e) => e);
    lift();
    expect(isStoreFullError(err)).toBe(true);
    expect(calls).toHaveLength(0);
    expect(messages()).toHaveLength(0);
  });
});

describe('sendVoice', () => {
  it('refuses a note above 140 KiB before filing anything', async () => {
    const { calls } = installFakeFetch(directOk);
    const blob = new Blob([new Uint8Array(150 * 1024)], { type: 'audio/webm' });
    await expect(sendVoice({ ...sender, audioBlob: blob, mimeType: 'audio/webm', durationMs: 1000, ttlSeconds: 60 })).rejects.toThrow(
      'Голосове завелике (150KB). Запишіть коротше.',
    );
    expect(calls).toHaveLength(0);
    expect(messages()).toHaveLength(0);
  });

  it('files and sends a small note with the default type', async () => {
    const { calls } = installFakeFetch(directOk);
    const blob = new Blob([new Uint8Array([1, 2, 3])]);
    await sendVoice({ ...sender, audioBlob: blob, mimeType: '', durationMs: 1234.9, ttlSeconds: 60 });
    expect(messages()[0]).toMatchObject({ text: '', voice: { data_b64: 'AQID', mime: 'audio/webm', duration_ms: 1234 } });
    const plaintext = decryptFromPeer({ seed: peer.seed, myPubkeyHex: peer.pubkeyHex, peerPubkeyHex: me.pubkeyHex, blobB64: (calls[0].body as { blob: string }).blob });
    expect(JSON.parse(plaintext)).toEqual({ kind: 'voice', data_b64: 'AQID', mime: 'audio/webm', duration_ms: 1234 });
  });
});

describe('sendReaction', () => {
  function target() {
    appendMessage(peer.pubkeyHex, { id: 'recv-1', envelope_id: 'e1', direction: 'in', peer_pubkey: peer.pubkeyHex, text: 'hi', status: 'received' });
  }

  it.each([
    [{ targetEnvelopeId: '', emoji: '👍' }, 'no_target'],
    [{ targetEnvelopeId: 'e1', emoji: '👍', op: 'toggle' }, 'bad_op'],
    [{ targetEnvelopeId: 'e1', emoji: '🍕' }, 'bad_emoji'],
  ])('refuses %j with %s', async (args, code) => {
    const { calls } = installFakeFetch(directOk);
    await expect(sendReaction({ ...sender, ...(args as { targetEnvelopeId: string; emoji: string }) })).rejects.toThrow(code);
    expect(calls).toHaveLength(0);
  });

  it('replaces and removes locally, sending an empty emoji for removal', async () => {
    target();
    const { calls } = installFakeFetch(directOk);
    await sendReaction({ ...sender, targetEnvelopeId: 'e1', emoji: '👍' });
    await sendReaction({ ...sender, targetEnvelopeId: 'e1', emoji: '❤️' });
    expect(messages()[0].reactions).toEqual({ '❤️': [me.pubkeyHex] });
    await sendReaction({ ...sender, targetEnvelopeId: 'e1', emoji: '❤️', op: 'remove' });
    expect(messages()[0].reactions).toEqual({});
    const last = decryptFromPeer({ seed: peer.seed, myPubkeyHex: peer.pubkeyHex, peerPubkeyHex: me.pubkeyHex, blobB64: (calls[2].body as { blob: string }).blob });
    expect(JSON.parse(last)).toEqual({ kind: 'reaction', target_envelope_id: 'e1', emoji: '', op: 'remove' });
    expect((calls[0].body as { ttl: number }).ttl).toBe(86400);
  });

  it('restores the previous emoji when the post fails', async () => {
    target();
    installFakeFetch(directOk);
    await sendReaction({ ...sender, targetEnvelopeId: 'e1', emoji: '👍' });
    installFakeFetch(route('POST', '/api/v1/messages', { status: 500 }));
    await expect(sendReaction({ ...sender, targetEnvelopeId: 'e1', emoji: '', op: 'remove' })).rejects.toThrow('HTTP 500');
    expect(messages()[0].reactions).toEqual({ '👍': [me.pubkeyHex] });
    await expect(sendReaction({ ...sender, targetEnvelopeId: 'e1', emoji: '😂' })).rejects.toThrow();
    expect(messages()[0].reactions).toEqual({ '👍': [me.pubkeyHex] });
  });
});

describe('deleteForEveryone', () => {
  it('removes an unsent message locally without a request', async () => {
    const { calls } = installFakeFetch();
    const message: Message = { id: 'local-1', direction: 'out', peer_pubkey: peer.pubkeyHex, text: 'x', status: 'failed' };
    appendMessage(peer.pubkeyHex, message);
    await deleteForEveryone({ peerPubkeyHex: peer.pubkeyHex, message, seed: me.seed });
    expect(calls).toHaveLength(0);
    expect(messages()).toHaveLength(0);
  });

  it('uses the sealed delete key on the accepting relay, else the signed direct deletion; keeps the copy on failure', async () => {
    const sealed: Message = { id: 'local-2', envelope_id: 'es', direction: 'out', peer_pubkey: peer.pubkeyHex, status: 'sent', sealed: true, sealed_delete_key: 'cd'.repeat(32), sealed_relay: 'http://peer-home.test' };
    const direct: Message = { id: 'local-3', envelope_id: 'ed', direction: 'out', peer_pubkey: peer.pubkeyHex, status: 'sent' };
    appendMessage(peer.pubkeyHex, sealed);
    appendMessage(peer.pubkeyHex, direct);
    const { calls } = installFakeFetch(
      route('POST', '/api/v1/messages/sealed/es/delete', { status: 200 }),
      route('POST', '/api/v1/messages/ed/delete-for-recipient', { status: 404, json: { error: 'not_found' } }),
    );
    await deleteForEveryone({ peerPubkeyHex: peer.pubkeyHex, message: sealed, seed: me.seed });
    expect(calls[0]).toMatchObject({ url: 'http://peer-home.test/api/v1/messages/sealed/es/delete', body: { delete_key: 'cd'.repeat(32) } });
    await expect(deleteForEveryone({ peerPubkeyHex: peer.pubkeyHex, message: direct, seed: me.seed })).rejects.toThrow('not_found');
    expect(messages().map((m) => m.id)).toEqual(['local-3']);
  });
});

describe('sendReadReceipts', () => {
  function receive(id: string, extra: Partial<Message> = {}) {
    appendMessage(peer.pubkeyHex, { id: `recv-${id}`, envelope_id: id, direction: 'in', peer_pubkey: peer.pubkeyHex, text: 'x', status: 'received', ...extra });
  }

  it('sends one batch for unreceipted readable messages and flags them', async () => {
    receive('e1');
    receive('e2', { read_sent: true });
    receive('e3', { status: 'undecryptable', text: null });
    const { calls } = installFakeFetch(route('POST', '/api/v1/messages/read', { status: 200 }));
    await expect(sendReadReceipts(peer.pubkeyHex)).resolves.toEqual({ sent: 1 });
    expect(calls[0].body).toEqual({ reads: [{ envelope_id: 'e1', sender_pubkey_hex: peer.pubkeyHex }] });
    await expect(sendReadReceipts(peer.pubkeyHex)).resolves.toEqual({ sent: 0 });
    expect(calls).toHaveLength(1);
  });

  it('clears the flags again when the batch fails, and sends nothing when receipts are off', async () => {
    receive('e1');
    installFakeFetch(route('POST', '/api/v1/messages/read', { status: 500 }));
    await sendReadReceipts(peer.pubkeyHex);
    expect(messages()[0].read_sent).toBe(false);
    setPref('read_receipts', false);
    const { calls } = installFakeFetch(() => ({ status: 200 }));
    await sendReadReceipts(peer.pubkeyHex);
    expect(calls).toHaveLength(0);
  });
});

describe('peerHomeRelay', () => {
  it.each([
    ['relay.example.org', 'https://relay.example.org'],
    ['http://127.0.0.1:9000/', 'http://127.0.0.1:9000'],
    ['https://r.example//', 'https://r.example'],
    ['', null],
  ])('%j → %j', (stored, expected) => {
    upsert({ pubkey_hex: peer.pubkeyHex, home_relay: stored });
    expect(peerHomeRelay(peer.pubkeyHex)).toBe(expected);
  });

  it('is null for an unknown peer', () => {
    expect(peerHomeRelay('ee'.repeat(32))).toBeNull();
  });
});

