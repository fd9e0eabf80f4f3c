import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { fetchBlob, relayRequest, relayRequestAt, setSessionToken } from '../../src/lib/relay';
import { chooseRelayBase, setRelayBase, currentRelayBase } from '../../src/lib/relayConfig';
import { RelayError } from '../../src/lib/relayError';
import {
  probeRelay,
  PROBE_BAD_ADDRESS,
  PROBE_NO_ANSWER,
  PROBE_NOT_A_RELAY,
} from '../../src/lib/probeRelay';
import { claimErrorText, isValidUsername, logIn, listLogins, normalizeUsernameInput } from '../../src/lib/auth';
import { deleteDMMessage, DM_DELETE_NEEDS_SEED, lookupUser, postReadReceipts, subscribePush } from '../../src/lib/relayApi';
import { deleteGroup, deleteGroupMessage, GROUP_DELETE_NEEDS_SEED } from '../../src/lib/relayGroupsApi';
import { deleteMailAlias } from '../../src/lib/relayMailApi';
import { canonicalJson, generateIdentity, verifySignature, hexToBytes } from '../../src/lib/crypto';
import { installFakeFetch, route } from './fakeFetch';

const BASE = 'http://relay.test';

beforeEach(() => {
  setRelayBase(BASE);
  setSessionToken('');
});

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('relay choice at load', () => {
  const base = { hasWindow: true, appShell: true, stored: null, origin: 'https://web.example', defaultBase: 'https://default.example' };
  it.each([
    ['outside a page the default is used', { hasWindow: false, stored: 'https://mine.example' }, 'https://default.example'],
    ['the app shell takes the stored choice without trailing slashes', { stored: 'https://mine.example//' }, 'https://mine.example'],
    ['a stored choice of another scheme is ignored', { stored: 'ftp://mine.example' }, 'https://default.example'],
    ['the scheme check is case-sensitive', { stored: 'HTTPS://mine.example' }, 'https://default.example'],
    ['nothing stored gives the default', {}, 'https://default.example'],
    ['the browser uses its own origin and ignores the stored choice', { appShell: false, stored: 'https://mine.example' }, 'https://web.example'],
  ])('%s', (_name, overrides, expected) => {
    expect(chooseRelayBase({ ...base, ...overrides })).toBe(expected);
  });

  it('setRelayBase strips trailing slashes', () => {
    setRelayBase('http://x.test:8080///');
    expect(currentRelayBase()).toBe('http://x.test:8080');
  });
});

describe('relayRequest', () => {
  it.each([
    ['error field wins', 400, { json: { error: 'bad_request', detail: 'more' } }, 'bad_request', { error: 'bad_request', detail: 'more' }],
    ['detail when there is no error', 404, { json: { detail: 'no such user' } }, 'no such user', { detail: 'no such user' }],
    ['HTTP status for an HTML body', 500, { text: '<html>oops</html>' }, 'HTTP 500', null],
    ['HTTP status for an empty body', 401, {}, 'HTTP 401', null],
  ])('a refusal carries message, status and payload: %s', async (_name, status, body, message, payload) => {
    installFakeFetch(() => ({ status, ...body }));
    const err = await relayRequest('GET', '/api/v1/x').catch((e) => e);
    expect(err).toBeInstanceOf(RelayError);
    expect(err).toMatchObject({ message, status, payload });
  });

  it('returns null for an empty success body and parsed JSON otherwise', async () => {
    installFakeFetch(route('DELETE', '/api/v1/me', { status: 200 }), route('GET', '/api/v1/users/me', { json: { tier: 'free' } }));
    await expect(relayRequest('DELETE', '/api/v1/me')).resolves.toBeNull();
    await expect(relayRequest('GET', '/api/v1/users/me')).resolves.toEqual({ tier: 'free' });
  });

  it('sends the bearer token only when asked and held', async () => {
    const { calls } = installFakeFetch(() => ({ json: {} }));
    await relayRequest('GET', '/a', undefined, true);
    setSessionToken('tok');
    await relayRequest('GET', '/b', undefined, true);
    await relayRequest('GET', '/c', undefined, false);
    expect(calls.map((c) => c.headers.Authorization)).toEqual([undefined, 'Bearer tok', undefined]);
    expect(calls.every((c) => c.headers['Content-Type'] === 'application/json')).toBe(true);
    expect(calls[0].url).toBe(`${BASE}/a`);
  });

  it('lets network failures through without a status', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    const err = await relayRequest('GET', '/x').catch((e) => e);
    expect(err).toBeInstanceOf(TypeError);
  });
});

describe('fetchBlob and relayRequestAt', () => {
  it('fetchBlob returns raw bytes and fails with HTTP status', async () => {
    setSessionToken('tok');
    const { calls } = installFakeFetch(
      route('GET', '/api/v1/messages/e1', { bytes: new Uint8Array([1, 2, 3]) }),
      route('GET', '/api/v1/messages/e2', { status: 404, json: { error: 'not_found' } }),
    );
    expect(Array.from(await fetchBlob('e1'))).toEqual([1, 2, 3]);
    expect(calls[0].headers.Authorization).toBe('Bearer tok');
    await expect(fetchBlob('e2')).rejects.toMatchObject({ message: 'HTTP 404', status: 404 });
  });

  it('relayRequestAt never authenticates and reports detail or http_<status>', async () => {
    setSessionToken('tok');
    const { calls } = installFakeFetch(
      route('POST', '/api/v1/messages/sealed', { status: 403, json: { error: 'x', detail: 'invalid_delivery_token' } }),
      route('POST', '/other', { status: 502, text: 'bad gateway' }),
    );
    await expect(relayRequestAt('http://peer.test/', '/api/v1/messages/sealed', {})).rejects.toMatchObject({
      message: 'invalid_delivery_token',
      status: 403,
    });
    await expect(relayRequestAt('http://peer.test', '/other', {})).rejects.toMatchObject({ message: 'http_502' });
    expect(calls[0].url).toBe('http://peer.test/api/v1/messages/sealed');
    expect(calls.every((c) => c.headers.Authorization === undefined)).toBe(true);
  });
});

describe('probeRelay', () => {
  it.each(['http://relay.example.com', 'https://relay.example.com/path', 'https://localhost', 'https://relay.example.c', 'relay.example.com'])(
    'refuses %s before any request',
    async (typed) => {
      const { calls } = installFakeFetch(() => ({ json: { status: 'ok', version: '1' } }));
      await expect(probeRelay(typed)).rejects.toThrow(PROBE_BAD_ADDRESS);
      expect(calls).toHaveLength(0);
    },
  );

  it.each([
    ['a health answer without version', { json: { status: 'ok' } }, PROBE_NOT_A_RELAY],
    ['a non-JSON answer', { text: '<html/>' }, PROBE_NOT_A_RELAY],
    ['a status other than ok', { json: { status: 'down', version: '1' } }, PROBE_NOT_A_RELAY],
    ['an error status', { status: 503, json: {} }, 'Релей відповів помилкою 503'],
  ])('refuses %s', async (_name, answer, message) => {
    installFakeFetch(() => answer);
    await expect(probeRelay('https://relay.example.com')).rejects.toThrow(message);
  });

  it('reports an unreachable relay', async () => {
    vi.stubGlobal('fetch', vi.fn(async () => { throw new TypeError('Failed to fetch'); }));
    await expect(probeRelay('https://relay.example.com')).rejects.toThrow(PROBE_NO_ANSWER);
  });

  it('normalises the address and reads name and onion', async () => {
    const { calls } = installFakeFetch(() => ({ json: { status: 'ok', version: '0.1', relay_name: 'Home', onion: 'abc.onion' } }));
    await expect(probeRelay('  https://Relay.Example.com:8443/// ')).resolves.toEqual({
      ok: true,
      url: 'https://Relay.Example.com:8443',
      name: 'Home',
      version: '0.1',
      onion: 'abc.onion',
    });
    expect(calls[0].url).toBe('https://Relay.Example.com:8443/health');
    installFakeFetch(() => ({ json: { status: 'ok', version: '0.1' } }));
    await expect(probeRelay('https://relay.example.com')).resolves.toMatchObject({ name: 'https://relay.example.com', onion: null });
  });
});

describe('log-in and account', () => {
  it('signs the challenge with the timestamp it sends and installs the token', async () => {
    const identity = generateIdentity();
    const { calls } = installFakeFetch(
      route('POST', '/api/v1/auth/challenge', { json: { challenge_hex: 'ab'.repeat(32) } }),
      route('POST', '/api/v1/auth/verify', { json: { session_token: 'S1', pubkey_hex: identity.pubkeyHex, expires_at: 99 } }),
      route('GET', '/api/v1/me/sessions', { json: {} }),
    );
    await expect(logIn(identity.seed, identity.pubkeyHex)).resolves.toMatchObject({ session_token: 'S1' });
    const verify = calls[1].body as Record<string, unknown>;
    const statement = canonicalJson({ sivra_auth: 'v1', challenge: 'ab'.repeat(32), pubkey: identity.pubkeyHex, timestamp: verify.timestamp });
    expect(verifySignature(hexToBytes(verify.signature_hex as string), statement, hexToBytes(identity.pubkeyHex))).toBe(true);
    await expect(listLogins()).resolves.toEqual([]);
    expect(calls[2].headers.Authorization).toBe('Bearer S1');
  });

  it('keeps the earlier token when a second log-in is refused', async () => {
    const identity = generateIdentity();
    setSessionToken('OLD');
    const { calls } = installFakeFetch(
      route('POST', '/api/v1/auth/challenge', { status: 429, json: { error: 'rate_limited' } }),
      route('GET', '/api/v1/users/me', { json: {} }),
    );
    await expect(logIn(identity.seed, identity.pubkeyHex)).rejects.toMatchObject({ status: 429, message: 'rate_limited' });
    await relayRequest('GET', '/api/v1/users/me', undefined, true);
    expect(calls[1].headers.Authorization).toBe('Bearer OLD');
  });

  it('normalises typed usernames and checks the rule', () => {
    expect(normalizeUsernameInput('Ivan.Petrenko!')).toBe('ivanpetrenko');
    expect(normalizeUsernameInput('a'.repeat(21))).toHaveLength(20);
    expect(isValidUsername('ab')).toBe(false);
    expect(isValidUsername('abc_1')).toBe(true);
  });

  it.each([
    ['username_taken', 'Юзернейм вже зайнятий'],
    ['username_reserved', 'Юзернейм зарезервовано системою'],
    ['invalid_username', 'Невалідний формат'],
    ['HTTP 500', 'HTTP 500'],
    ['', 'Помилка'],
  ])('maps the claim refusal %j', (message, text) => {
    expect(claimErrorText(new Error(message))).toBe(text);
  });
});

describe('endpoint catalogue', () => {
  it('percent-encodes user-typed path segments but not relay ids', async () => {
    const { calls } = installFakeFetch(() => ({ json: {} }));
    await lookupUser('a b/c?', 'other.example:443');
    await deleteMailAlias('x y');
    expect(calls[0].url).toBe(`${BASE}/api/v1/users/lookup/a%20b%2Fc%3F?relay=other.example%3A443`);
    expect(calls[1].url).toBe(`${BASE}/api/v1/mail/aliases/x%20y`);
  });

  it('signs deletions and refuses them without a seed', async () => {
    const identity = generateIdentity();
    const { calls } = installFakeFetch(() => ({ json: {} }));
    await expect(deleteDMMessage({ envelopeId: 'e1', recipientPubkeyHex: 'cc'.repeat(32), seed: null })).rejects.toThrow(DM_DELETE_NEEDS_SEED);
    await expect(deleteGroupMessage({ groupId: 'g1', envelopeId: 'e1', seed: undefined })).rejects.toThrow(GROUP_DELETE_NEEDS_SEED);
    expect(calls).toHaveLength(0);

    await deleteDMMessage({ envelopeId: 'e1', recipientPubkeyHex: 'cc'.repeat(32), seed: identity.seed });
    const body = calls[0].body as { ts: number; signature_hex: string; recipient_pubkey_hex: string };
    expect(calls[0].url).toBe(`${BASE}/api/v1/messages/e1/delete-for-recipient`);
    const statement = canonicalJson({ envelope_id: 'e1', kind: 'dm_delete', ts: body.ts });
    expect(verifySignature(hexToBytes(body.signature_hex), statement, hexToBytes(identity.pubkeyHex))).toBe(true);
  });

  it('sends the group-gone proof only with a seed', async () => {
    const identity = generateIdentity();
    const { calls } = installFakeFetch(() => ({ status: 200 }));
    await deleteGroup({ groupId: 'g1' });
    await deleteGroup({ groupId: 'g1', seed: identity.seed });
    expect(calls[0].url).toBe(`${BASE}/api/v1/groups/g1`);
    expect(calls[1].url).toMatch(/\/api\/v1\/groups\/g1\?gone_signature_hex=[0-9a-f]{128}&gone_ts=\d+$/);
  });

  it('makes no request for an empty receipt batch and cuts push user agents', async () => {
    const { calls } = installFakeFetch(() => ({ json: {} }));
    await expect(postReadReceipts([])).resolves.toEqual({ sent: 0 });
    expect(calls).toHaveLength(0);
    await subscribePush({ endpoint: 'e', keys: {}, userAgent: 'u'.repeat(300) });
    expect((calls[0].body as { user_agent: string }).user_agent).toHaveLength(255);
  });
});
