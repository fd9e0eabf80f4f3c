import { bytesToHex, utf8, utf8Decode, base64ToBytes } from './encoding';
import { checkDuressPin } from './duressPin';
import { loadIdentity, saveIdentityEncrypted, saveIdentityPlain } from './identityStore';
import { clearLockout, getLockoutStatus, recordWrongPin, wrongPinMessage } from './pinLockout';
import type { LockoutStatus } from './pinLockout';
import { getUnlockedSeed, lockNow, markUnlocked } from './pinSession';
import { decryptWithSecretAsync, encryptWithSecretAsync } from './secretBlobAsync';
import { wipeAllLocalData } from './wipe';

// Protecting the seed with a 6-digit PIN: set-up, removal, unlocking with
// the wrong-PIN lockout and the duress PIN, and the emergency erase. Key
// derivations run off the page thread where possible, so these are async.

const CURRENT_FORMAT = 1;
const MIN_EARLIER_BLOB = 56;

/** True for exactly six decimal digits. */
export function isValidPin(pin: unknown): pin is string {
  return typeof pin === 'string' && /^\d{6}$/.test(pin);
}

/** What an entry field keeps of typed text: digits only, at most six. */
export function sanitizePinInput(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}

/** The seed as a secret blob (current format) under the PIN. */
export function lockSeedWithPin(seed: Uint8Array, pin: string): Promise<string> {
  return encryptWithSecretAsync(seed, pin);
}

/** Opens a seed blob of either format with the PIN. */
export function unlockSeedWithPin(blobB64: string, pin: string): Promise<Uint8Array> {
  return decryptWithSecretAsync(blobB64, pin);
}

/** True when the blob decodes, is at least 56 bytes and does not begin with the format byte 1. */
export function isLegacyBlob(blobB64: string): boolean {
  try {
    const blob = base64ToBytes(blobB64);
    return blob.length >= MIN_EARLIER_BLOB && blob[0] !== CURRENT_FORMAT;
  } catch {
    return false;
  }
}

/**
 * Replaces the plain identity by the encrypted form under `pin` and unlocks.
 * Fails (storing nothing else) when the encrypted record cannot be written,
 * so the user is never told the seed is protected while it is not.
 */
export async function setUpPin(args: {
  seed: Uint8Array;
  pubkeyHex: string;
  mnemonic: string | null;
  pin: string;
}): Promise<void> {
  const blobB64 = await encryptWithSecretAsync(args.seed, args.pin);
  const mnemonicBlobB64 = args.mnemonic ? await encryptWithSecretAsync(utf8(args.mnemonic), args.pin) : null;
  if (!saveIdentityEncrypted({ blobB64, mnemonicBlobB64, pubkeyHex: args.pubkeyHex })) {
    throw new Error('identity save failed');
  }
  markUnlocked(args.seed);
  clearLockout();
}

export type RemovePinResult = { ok: true; message: string } | { ok: false; message: string };

/**
 * Returns the identity to the plain form after checking the PIN once more.
 * The message of the result is what the settings screen shows.
 */
export async function removePin(pin: string): Promise<RemovePinResult> {
  const seed = getUnlockedSeed();
  if (!seed) return { ok: false, message: 'Сеанс закінчився. Перезавантажте сторінку.' };
  try {
    const identity = loadIdentity();
    if (!identity || identity.encrypted !== true) throw new Error('identity is not protected by a PIN');
    let mnemonic: string | null = null;
    try {
      if (identity.mnemonic_b64) {
        mnemonic = utf8Decode(await decryptWithSecretAsync(identity.mnemonic_b64, pin));
      } else {
        await decryptWithSecretAsync(identity.blob_b64, pin);
      }
    } catch {
      return { ok: false, message: 'Неправильний PIN' };
    }
    if (!saveIdentityPlain({ seedHex: bytesToHex(seed), pubkeyHex: identity.pubkey_hex, mnemonic })) {
      throw new Error('identity save failed');
    }
    clearLockout();
    lockNow();
    return { ok: true, message: 'PIN видалено. Перезавантажте сторінку.' };
  } catch (err) {
    return { ok: false, message: `Помилка: ${err instanceof Error ? err.message : String(err)}` };
  }
}

/** True when `pin` opens the identity's seed blob, i.e. it is the main PIN. */
export async function isMainPin(pin: string): Promise<boolean> {
  const identity = loadIdentity();
  if (!identity || identity.encrypted !== true) return false;
  try {
    await decryptWithSecretAsync(identity.blob_b64, pin);
    return true;
  } catch {
    return false;
  }
}

export type UnlockResult =
  | { kind: 'unlocked'; seed: Uint8Array }
  | { kind: 'wrong'; status: LockoutStatus; message: string }
  | { kind: 'locked'; status: LockoutStatus }
  | { kind: 'duress' }
  | { kind: 'no_identity' };

/** The application's own path without a route fragment; loading it restarts the client. */
function restartWithoutRoute(): void {
  const location = (globalThis as { location?: Location }).location;
  location?.replace(location.pathname + location.search);
}

/**
 * One PIN entry at the unlock screen. The real PIN is tried first; failing
 * that, the duress PIN erases everything and restarts the client without a
 * word; anything else counts as a wrong PIN. Refused while locked out.
 */
export async function attemptUnlock(
  pin: string,
  deps: { restart?: () => void } = {},
): Promise<UnlockResult> {
  const before = getLockoutStatus();
  if (before.locked) return { kind: 'locked', status: before };
  const identity = loadIdentity();
  if (!identity || identity.encrypted !== true) return { kind: 'no_identity' };
  try {
    const seed = await decryptWithSecretAsync(identity.blob_b64, pin);
    markUnlocked(seed);
    clearLockout();
    return { kind: 'unlocked', seed };
  } catch {
    // Not the real PIN: maybe the duress PIN.
  }
  if (await checkDuressPin(pin)) {
    duressErase(deps.restart ?? restartWithoutRoute);
    return { kind: 'duress' };
  }
  const status = recordWrongPin();
  return { kind: 'wrong', status, message: wrongPinMessage(status) };
}

function duressErase(restart: () => void): void {
  try {
    wipeAllLocalData();
  } catch {
    // Ignored.
  }
  try {
    lockNow();
  } catch {
    // Ignored.
  }
  restart();
}

/**
 * The forgotten-PIN erase, after the unlock screen's three presses and the
 * confirmation: wipes this machine and locks. The caller then shows the
 * welcome screen.
 */
export function emergencyErase(): void {
  wipeAllLocalData();
  lockNow();
}
