// @vitest-environment happy-dom
import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';
import { pbkdf2 } from '@noble/hashes/pbkdf2.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bytesToBase64, bytesToHex, utf8 } from '../../src/lib/encoding';
import { loadIdentity, saveIdentityEncrypted, saveIdentityPlain } from '../../src/lib/identityStore';
import { checkDuressPin, clearDuressPin, hasDuressPin, setDuressPin } from '../../src/lib/duressPin';
import { attemptUnlock, isLegacyBlob, isMainPin, removePin, sanitizePinInput, setUpPin } from '../../src/lib/pinLock';
import { clearLockout, getLockoutStatus, recordWrongPin } from '../../src/lib/pinLockout';
import { currentSeed, getUnlockedSeed, isSessionValid, lockNow, markUnlocked, refreshSession } from '../../src/lib/pinSession';
import { limitStorageTo } from './storeTestHelpers';

const T0 = 1_700_000_000;
const PUB = 'ab'.repeat(32);
const SEED = Uint8Array.from({ length: 32 }, (_, i) => i + 1);
const WORDS = 'abandon '.repeat(23) + 'art';

function setNow(seconds: number) {
  vi.setSystemTime(new Date(seconds * 1000));
}

/** A secret blob in the earlier (PBKDF2, no format byte) layout. */
function earlierFormatBlob(plaintext: Uint8Array, secret: string, firstSaltByte: number): string {
  const salt = Uint8Array.from({ length: 16 }, (_, i) => (i === 0 ? firstSaltByte : 200 - i));
  const nonce = Uint8Array.from({ length: 24 }, (_, i) => i * 3);
  const key = pbkdf2(sha256, utf8(secret), salt, { c: 200000, dkLen: 32 });
  const sealed = xchacha20poly1305(key, nonce).encrypt(plaintext);
  return bytesToBase64(Uint8Array.from([...salt, ...nonce, ...sealed]));
}

beforeEach(() => {
  localStorage.clear();
  lockNow();
  vi.useFakeTimers({ toFake: ['Date'] });
  setNow(T0);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('wrong-PIN lockout', () => {
  it('escalates 30 s, 5 min, 1 h, then 24 h for every further five, across reloads', async () => {
    let now = T0;
    for (const wait of [30, 300, 3600, 86400, 86400]) {
      // Each round runs in a freshly loaded module, as after a reload of the page.
      vi.resetModules();
      const lockout = await import('../../src/lib/pinLockout');
      for (let i = 1; i <= 4; i++) expect(lockout.recordWrongPin()).toEqual({ locked: false, wrong_count: i });
      expect(lockout.recordWrongPin()).toEqual({ locked: true, until: now + wait, remaining_s: wait });

      vi.resetModules();
      const reloaded = await import('../../src/lib/pinLockout');
      setNow(now + wait - 1);
      expect(reloaded.getLockoutStatus()).toEqual({ locked: true, until: now + wait, remaining_s: 1 });
      now += wait;
      setNow(now);
      expect(reloaded.getLockoutStatus()).toEqual({ locked: false, wrong_count: 0 });
    }
    expect(JSON.parse(localStorage.getItem('sivra.pin_lockout.v1') as string)).toMatchObject({ step: 3 });

    clearLockout();
    for (let i = 0; i < 4; i++) recordWrongPin();
    expect(recordWrongPin()).toMatchObject({ remaining_s: 30 });
  });

  it.each([['{bad'], ['[]'], ['{"wrong_count":"x","locked_until":null,"step":99}']])(
    'treats the unreadable record %s as zero attempts',
    (raw) => {
      localStorage.setItem('sivra.pin_lockout.v1', raw);
      expect(getLockoutStatus()).toEqual({ locked: false, wrong_count: 0 });
      expect(recordWrongPin()).toEqual({ locked: false, wrong_count: 1 });
    },
  );

  it('refuses to try a PIN while locked out', async () => {
    saveIdentityEncrypted({ blobB64: 'AQ==', mnemonicBlobB64: null, pubkeyHex: PUB });
    for (let i = 0; i < 5; i++) recordWrongPin();
    setNow(T0 + 12);
    expect(await attemptUnlock('123456')).toEqual({ kind: 'locked', status: { locked: true, until: T0 + 30, remaining_s: 18 } });
  });
});

describe('PIN session', () => {
  it('hands out the seed for an hour after unlocking or the last refresh, and never after a reload', async () => {
    expect(getUnlockedSeed()).toBeNull();
    markUnlocked(SEED);
    expect(getUnlockedSeed()).toEqual(SEED);
    setNow(T0 + 3000);
    refreshSession();
    setNow(T0 + 6599);
    expect(isSessionValid()).toBe(true);
    setNow(T0 + 6600);
    expect(getUnlockedSeed()).toBeNull();
    expect(localStorage.getItem('sivra.pin_session.v1')).toBe(String(T0 + 6600));

    setNow(T0);
    markUnlocked(SEED);
    vi.resetModules();
    const reloaded = await import('../../src/lib/pinSession');
    expect(reloaded.getUnlockedSeed()).toBeNull();

    lockNow();
    expect(localStorage.getItem('sivra.pin_session.v1')).toBeNull();
    refreshSession();
    expect(localStorage.getItem('sivra.pin_session.v1')).toBeNull();
  });

  it('keeps the session when storage is full', () => {
    const lift = limitStorageTo(0);
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    markUnlocked(SEED);
    expect(getUnlockedSeed()).toEqual(SEED);
    lift();
  });

  it('gives the plain identity seed from currentSeed, but not an expired PIN session', () => {
    saveIdentityPlain({ seedHex: bytesToHex(SEED), pubkeyHex: PUB, mnemonic: null });
    setNow(T0 + 10 * 3600);
    expect(getUnlockedSeed()).toBeNull();
    expect(currentSeed()).toEqual(SEED);

    saveIdentityEncrypted({ blobB64: 'AQ==', mnemonicBlobB64: null, pubkeyHex: PUB });
    expect(currentSeed()).toBeNull();
    markUnlocked(SEED);
    expect(currentSeed()).toEqual(SEED);
  });
});

// Each of these runs several Argon2id (16 MiB) and PBKDF2 derivations.
describe('PIN set-up, unlock, removal and the duress PIN', { timeout: 120_000 }, () => {
  it('opens an earlier-format seed blob through the fallback and removes a PIN without words', async () => {
    // The first salt byte is 1, so the blob first looks like the current format.
    const legacy = earlierFormatBlob(SEED, '123456', 1);
    expect(isLegacyBlob(legacy)).toBe(false);
    expect(isLegacyBlob(earlierFormatBlob(SEED, '123456', 7))).toBe(true);
    saveIdentityEncrypted({ blobB64: legacy, mnemonicBlobB64: null, pubkeyHex: PUB });

    const wrong = await attemptUnlock('000000');
    expect(wrong).toEqual({ kind: 'wrong', status: { locked: false, wrong_count: 1 }, message: 'Неправильний PIN' });

    const unlocked = await attemptUnlock('123456');
    expect(unlocked).toEqual({ kind: 'unlocked', seed: SEED });
    expect(getLockoutStatus()).toEqual({ locked: false, wrong_count: 0 });

    setNow(T0 + 50);
    expect(await removePin('123456')).toEqual({ ok: true, message: 'PIN видалено. Перезавантажте сторінку.' });
    expect(loadIdentity()).toEqual({ encrypted: false, seed_hex: bytesToHex(SEED), pubkey_hex: PUB, mnemonic: null, created_at: T0 + 50 });
    expect(getUnlockedSeed()).toBeNull();
    expect(await removePin('123456')).toEqual({ ok: false, message: 'Сеанс закінчився. Перезавантажте сторінку.' });
  });

  it('protects an account, refuses a wrong PIN on removal, and wipes silently on the duress PIN', async () => {
    saveIdentityPlain({ seedHex: bytesToHex(SEED), pubkeyHex: PUB, mnemonic: WORDS });
    await setUpPin({ seed: SEED, pubkeyHex: PUB, mnemonic: WORDS, pin: '123456' });
    const record = loadIdentity();
    expect(record).toMatchObject({ encrypted: true, pubkey_hex: PUB, created_at: T0 });
    expect(JSON.stringify(record)).not.toContain(bytesToHex(SEED));
    expect(JSON.stringify(record)).not.toContain('abandon');
    expect(getUnlockedSeed()).toEqual(SEED);

    expect(await removePin('654321')).toEqual({ ok: false, message: 'Неправильний PIN' });
    expect(loadIdentity()?.encrypted).toBe(true);

    // The settings screen refuses a duress code equal to the main PIN.
    expect(await isMainPin('123456')).toBe(true);
    expect(await isMainPin('654321')).toBe(false);
    expect(hasDuressPin()).toBe(false);
    await setDuressPin('654321');
    expect(hasDuressPin()).toBe(true);

    // With a duress PIN set, the real PIN still unlocks.
    lockNow();
    const restart = vi.fn();
    expect(await attemptUnlock('123456', { restart })).toMatchObject({ kind: 'unlocked' });

    lockNow();
    localStorage.setItem('other-app.key', 'keep');
    localStorage.setItem('sivra.conv.v1', '{}');
    expect(await attemptUnlock('654321', { restart })).toEqual({ kind: 'duress' });
    expect(restart).toHaveBeenCalledTimes(1);
    expect(Object.keys(localStorage)).toEqual(['other-app.key']);
    expect(getUnlockedSeed()).toBeNull();
    expect(hasDuressPin()).toBe(false);
  });

  it('aborts setting a duress PIN whose marker cannot be stored, and never reports a duress match on junk', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const lift = limitStorageTo(0);
    await expect(setDuressPin('111111')).rejects.toThrow();
    expect(hasDuressPin()).toBe(false);
    lift();
    localStorage.setItem('sivra.pin_meta.v1', 'not base64!');
    expect(await checkDuressPin('111111')).toBe(false);
    clearDuressPin();
    expect(hasDuressPin()).toBe(false);
  });
});

it('keeps only digits, at most six, in PIN entry', () => {
  expect(sanitizePinInput('12a3 4-5678')).toBe('123456');
});

describe('derivations off the page thread', { timeout: 60_000 }, () => {
  it('falls back to the page thread, in order, when the worker cannot start', async () => {
    const created: string[] = [];
    class BrokenWorker {
      onerror: ((event: { preventDefault(): void }) => void) | null = null;
      onmessage = null;
      onmessageerror = null;
      constructor(url: URL) {
        created.push(String(url));
        // As when the script is refused: the error arrives after the first postMessage.
        setTimeout(() => this.onerror?.({ preventDefault() {} }), 0);
      }
      postMessage() {}
      terminate() {}
    }
    vi.stubGlobal('Worker', BrokenWorker);
    vi.resetModules();
    const offThread = await import('../../src/lib/secretBlobAsync');
    const blob = await offThread.encryptWithSecretAsync(utf8('seed words'), '123456');
    const [opened, refused] = await Promise.allSettled([
      offThread.decryptWithSecretAsync(blob, '123456'),
      offThread.decryptWithSecretAsync('AAAA', '123456'),
    ]);
    expect(opened).toEqual({ status: 'fulfilled', value: utf8('seed words') });
    expect(refused).toMatchObject({ status: 'rejected', reason: new Error('blob too short') });
    expect(created).toHaveLength(1);
    expect(created[0]).toMatch(/secretBlob\.worker\.ts/);
    expect(offThread.secretBlobThread()).toBe('page');
    vi.unstubAllGlobals();
  });
});
