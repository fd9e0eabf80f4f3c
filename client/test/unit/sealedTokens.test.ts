// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { decryptFromPeer, generateIdentity } from '../../src/lib/crypto';
import { setRelayBase } from '../../src/lib/relayConfig';
import { setSessionToken } from '../../src/lib/relay';
import {
  canSealTo,
  ensureLegacyToken,
  ensureMyTokenFor,
  forgetPeerToken,
  LEGACY_TOKEN_KEY,
  maybeShareSealedToken,
  MY_TOKENS_KEY,
  revokeMyTokenFor,
  setPeerToken,
  tokenHash,
} from '../../src/lib/sealedTokens';
import { installFakeFetch, route } from './fakeFetch';

const me = generateIdentity();
const peer = generateIdentity();
const share = () => maybeShareSealedToken({ seed: me.seed, myPubkeyHex: me.pubkeyHex, peerPubkeyHex: peer.pubkeyHex });
const registerOk = route('POST', '/api/v1/inbox-token', { status: 200 });
const sendOk = route('POST', '/api/v1/messages', { json: { envelope_id: 'e1' } });

beforeEach(() => {
  localStorage.clear();
  setRelayBase('http://own.test');
  setSessionToken('tok');
  vi.spyOn(console, 'warn').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('own tokens', () => {
  it('creates one token per peer, registers its hash every time and keeps it', async () => {
    const { calls } = installFakeFetch(registerOk);
    const token = await ensureMyTokenFor(peer.pubkeyHex);
    expect(token).toMatch(/^[0-9a-f]{64}$/);
    expect(await ensureMyTokenFor(peer.pubkeyHex)).toBe(token);
    expect(calls.map((c) => c.body)).toEqual([{ token_hash: tokenHash(token!) }, { token_hash: tokenHash(token!) }]);
    expect(tokenHash(token!)).not.toBe(token);
  });

  it('keeps the stored token when registration fails, for the next attempt', async () => {
    installFakeFetch(route('POST', '/api/v1/inbox-token', { status: 404 }));
    expect(await ensureMyTokenFor(peer.pubkeyHex)).toBeNull();
    expect(console.warn).not.toHaveBeenCalled();
    expect(JSON.parse(localStorage.getItem(MY_TOKENS_KEY)!)[peer.pubkeyHex]).toMatch(/^[0-9a-f]{64}$/);
  });

  it('revokes at the relay and forgets the token even when the relay refuses', async () => {
    installFakeFetch(registerOk);
    const token = (await ensureMyTokenFor(peer.pubkeyHex))!;
    const { calls } = installFakeFetch(route('POST', '/api/v1/inbox-token/revoke', { status: 500 }));
    await revokeMyTokenFor(peer.pubkeyHex);
    expect(calls[0].body).toEqual({ token_hash: tokenHash(token) });
    expect(JSON.parse(localStorage.getItem(MY_TOKENS_KEY)!)).toEqual({});
  });

  it('re-registers a legacy token only when one is stored', async () => {
    const { calls } = installFakeFetch(registerOk);
    expect(await ensureLegacyToken()).toBeNull();
    localStorage.setItem(LEGACY_TOKEN_KEY, 'cd'.repeat(32));
    expect(await ensureLegacyToken()).toBe('cd'.repeat(32));
    expect(calls).toHaveLength(1);
  });
});

describe('peer tokens', () => {
  it('stores, answers and forgets; ignores empty input', () => {
    setPeerToken(peer.pubkeyHex, '');
    expect(canSealTo(peer.pubkeyHex)).toBe(false);
    setPeerToken(peer.pubkeyHex, 'ab'.repeat(32));
    expect(canSealTo(peer.pubkeyHex)).toBe(true);
    forgetPeerToken(peer.pubkeyHex);
    expect(canSealTo(peer.pubkeyHex)).toBe(false);
  });
});

describe('maybeShareSealedToken', () => {
  it('sends the token as a direct control message at most once per 24 hours', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-01-01T00:00:00Z'));
    const { calls } = installFakeFetch(registerOk, sendOk);
    await share();
    await share();
    const sends = () => calls.filter((c) => new URL(c.url).pathname === '/api/v1/messages');
    expect(sends()).toHaveLength(1);
    const body = sends()[0].body as { blob: string; ttl: number };
    const plaintext = decryptFromPeer({ seed: peer.seed, myPubkeyHex: peer.pubkeyHex, peerPubkeyHex: me.pubkeyHex, blobB64: body.blob });
    expect(JSON.parse(plaintext)).toEqual({ kind: 'sealed_token', token: JSON.parse(localStorage.getItem(MY_TOKENS_KEY)!)[peer.pubkeyHex] });
    expect(body.ttl).toBe(86400);
    vi.setSystemTime(new Date('2026-01-02T00:00:01Z'));
    await share();
    expect(sends()).toHaveLength(2);
  });

  it('sends nothing when registration is refused, and never throws', async () => {
    const { calls } = installFakeFetch(route('POST', '/api/v1/inbox-token', { status: 404 }), sendOk);
    await share();
    expect(calls.filter((c) => new URL(c.url).pathname === '/api/v1/messages')).toHaveLength(0);
    installFakeFetch(registerOk, route('POST', '/api/v1/messages', { status: 500 }));
    await expect(share()).resolves.toBeUndefined();
  });
});
