// @vitest-environment happy-dom
import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { isIdentityEncrypted, loadIdentity, saveIdentityEncrypted, saveIdentityPlain } from '../../src/lib/identityStore';
import { clearSession, saveSession } from '../../src/lib/loginRecord';
import { getPref, setPref } from '../../src/lib/prefs';
import { loadProfile, saveProfile, updateProfileUsername } from '../../src/lib/profile';
import { readJson, writeJson } from '../../src/lib/storage';
import { STORE_QUOTA_CHARS, storeUsage } from '../../src/lib/storeUsage';
import { wipeAllLocalData } from '../../src/lib/wipe';
import { captureWarnings, limitStorageTo } from './storeTestHelpers';

const PUB = 'ab'.repeat(32);
const SEED = '11'.repeat(32);

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  vi.setSystemTime(new Date(1_700_000_000_000));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

function openDb(name: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const request = indexedDB.open(name, 1);
    request.onupgradeneeded = () => request.result.createObjectStore('x');
    request.onsuccess = () => {
      request.result.close();
      resolve();
    };
    request.onerror = () => reject(request.error);
  });
}

async function databaseNames(): Promise<string[]> {
  return (await indexedDB.databases()).map((db) => db.name as string).sort();
}

describe('identity record', () => {
  it('keeps created_at when a PIN is set and restamps it when the PIN is removed', () => {
    saveIdentityPlain({ seedHex: SEED, pubkeyHex: PUB, mnemonic: 'words' });
    expect(loadIdentity()).toEqual({ encrypted: false, seed_hex: SEED, pubkey_hex: PUB, mnemonic: 'words', created_at: 1_700_000_000 });
    expect(isIdentityEncrypted()).toBe(false);

    vi.setSystemTime(new Date(1_800_000_000_000));
    saveIdentityEncrypted({ blobB64: 'AQ==', mnemonicBlobB64: null, pubkeyHex: PUB });
    expect(loadIdentity()).toEqual({ encrypted: true, blob_b64: 'AQ==', mnemonic_b64: null, pubkey_hex: PUB, created_at: 1_700_000_000 });
    expect(isIdentityEncrypted()).toBe(true);

    saveIdentityPlain({ seedHex: SEED, pubkeyHex: PUB, mnemonic: null });
    expect(loadIdentity()).toMatchObject({ encrypted: false, mnemonic: null, created_at: 1_800_000_000 });
  });

  it('takes the current time for an encrypted record that replaces nothing', () => {
    saveIdentityEncrypted({ blobB64: 'AQ==', mnemonicBlobB64: 'Ag==', pubkeyHex: PUB });
    expect(loadIdentity()?.created_at).toBe(1_700_000_000);
  });

  it.each([
    ['not JSON', '{oops'],
    ['a JSON string', '"text"'],
    ['JSON null', 'null'],
    ['empty', ''],
  ])('reads as no account when the stored value is %s', (_label, raw) => {
    localStorage.setItem('sivra.identity.v1', raw);
    expect(loadIdentity()).toBeNull();
    expect(isIdentityEncrypted()).toBe(false);
  });
});

describe('log-in record, profile and preferences', () => {
  it('never stores the relay token and removes the record on clearSession', () => {
    saveSession({ pubkeyHex: PUB, expiresAt: 123, relayUrl: 'https://relay.example', token: 'secret-token' });
    const raw = localStorage.getItem('sivra.session.v1') as string;
    expect(JSON.parse(raw)).toEqual({ pubkey_hex: PUB, expires_at: 123, relay_url: 'https://relay.example' });
    expect(raw).not.toContain('secret-token');
    clearSession();
    expect(localStorage.getItem('sivra.session.v1')).toBeNull();
  });

  it('changes only the username when it is claimed or released', () => {
    saveProfile({ username: null, tier: 'free', homeRelay: 'relay.example', pubkeyHex: PUB });
    updateProfileUsername('alice');
    expect(loadProfile()).toEqual({ username: 'alice', tier: 'free', home_relay: 'relay.example', pubkey_hex: PUB });
    updateProfileUsername(null);
    expect(loadProfile()).toEqual({ username: null, tier: 'free', home_relay: 'relay.example', pubkey_hex: PUB });
  });

  it('returns stored preferences even when false or null, and the default otherwise', () => {
    expect(getPref('read_receipts', true)).toBe(true);
    setPref('read_receipts', false);
    setPref('contacts_only_mode', null);
    expect(getPref('read_receipts', true)).toBe(false);
    expect(getPref('contacts_only_mode', false)).toBeNull();
    expect(JSON.parse(localStorage.getItem('sivra.prefs.v1') as string)).toEqual({ read_receipts: false, contacts_only_mode: null });

    localStorage.setItem('sivra.prefs.v1', '[1,2]');
    expect(getPref('read_receipts', true)).toBe(true);
    setPref('read_receipts', false);
    expect(getPref('read_receipts', true)).toBe(false);
  });
});

describe('full wipe', () => {
  it('removes every sivra. key and both databases, and nothing of anyone else', async () => {
    for (let i = 0; i < 12; i++) localStorage.setItem(`sivra.key${i}.v1`, String(i));
    localStorage.setItem('other-app.settings', 'keep');
    localStorage.setItem('sivra_no_dot', 'keep');
    sessionStorage.setItem('sivra.pending_route.v1', 'chat/x');
    await openDb('sivra_muted');
    await openDb('sivra_mail');
    await openDb('other_db');

    wipeAllLocalData();

    const left = Array.from({ length: localStorage.length }, (_, i) => localStorage.key(i)).sort();
    expect(left).toEqual(['other-app.settings', 'sivra_no_dot']);
    expect(sessionStorage.getItem('sivra.pending_route.v1')).toBe('chat/x');
    await vi.waitFor(async () => expect(await databaseNames()).toEqual(['other_db']));
  });
});

describe('full storage', () => {
  it('reports a failed write, logs it, and keeps the previous value', () => {
    const warnings = captureWarnings();
    expect(writeJson('sivra.test.v1', { n: 1 })).toBe(true);
    const lift = limitStorageTo(40);
    expect(writeJson('sivra.test.v1', { n: 'x'.repeat(100) })).toBe(false);
    expect(warnings).toHaveBeenCalledWith('localStorage write failed:', expect.any(DOMException));
    expect(readJson('sivra.test.v1')).toEqual({ n: 1 });

    // Operations built on the generic writer carry on without raising.
    expect(() => setPref('read_receipts', 'y'.repeat(100))).not.toThrow();
    expect(getPref('read_receipts', true)).toBe(true);

    lift();
    expect(writeJson('sivra.test.v1', { n: 2 })).toBe(true);
  });

  it('estimates the used share of the quota', () => {
    expect(storeUsage()).toMatchObject({ usedChars: 0, quotaChars: STORE_QUOTA_CHARS, nearlyFull: false });
    localStorage.setItem('sivra.a.v1', 'x'.repeat(Math.ceil(STORE_QUOTA_CHARS * 0.8)));
    const usage = storeUsage();
    expect(usage.usedChars).toBe('sivra.a.v1'.length + Math.ceil(STORE_QUOTA_CHARS * 0.8));
    expect(usage.nearlyFull).toBe(true);
  });
});
