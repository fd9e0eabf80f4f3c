import { unixNow } from './clock';
import { hexToBytes } from './encoding';
import { loadIdentity } from './identityStore';
import { readText, removeKey, writeText } from './storage';

// The unlocked seed, held in memory only, and the PIN session that limits
// how long it is handed out. Key "sivra.pin_session.v1" holds the session
// end in Unix seconds as plain decimal text; it survives a reload but is
// worthless without the held seed, so every start asks for the PIN again.

export const PIN_SESSION_KEY = 'sivra.pin_session.v1';
export const PIN_SESSION_SECONDS = 3600;

let heldSeed: Uint8Array | null = null;
// The session end as last set here, used when storage refused to keep it
// (a full store must not lock the user out of sending right after unlocking).
let sessionEndInMemory = 0;

function setSessionEnd(end: number): void {
  sessionEndInMemory = end;
  writeText(PIN_SESSION_KEY, String(end));
}

function sessionEnd(): number {
  const text = readText(PIN_SESSION_KEY);
  if (text === null) return sessionEndInMemory;
  const end = Number(text);
  return Number.isFinite(end) ? end : 0;
}

/** Keeps the seed in memory and starts a PIN session of 3600 s. */
export function markUnlocked(seed: Uint8Array): void {
  heldSeed = new Uint8Array(seed);
  setSessionEnd(unixNow() + PIN_SESSION_SECONDS);
}

/** True when a seed is held and the session ends later than now. */
export function isSessionValid(): boolean {
  return heldSeed !== null && sessionEnd() > unixNow();
}

/** The held seed while the session is valid, else null. */
export function getUnlockedSeed(): Uint8Array | null {
  return isSessionValid() ? heldSeed : null;
}

/** Moves the session end to now + 3600 s when a seed is held (after each send). */
export function refreshSession(): void {
  if (heldSeed) setSessionEnd(unixNow() + PIN_SESSION_SECONDS);
}

/** Forgets the held seed and removes the stored session end. */
export function lockNow(): void {
  // Not zeroed: code that took the seed earlier (the live channel) keeps its copy.
  heldSeed = null;
  sessionEndInMemory = 0;
  removeKey(PIN_SESSION_KEY);
}

/**
 * The seed for signing or encrypting: the unlocked seed, else the seed of a
 * plain (unprotected) identity record, else null.
 */
export function currentSeed(): Uint8Array | null {
  const unlocked = getUnlockedSeed();
  if (unlocked) return unlocked;
  const identity = loadIdentity();
  if (!identity || identity.encrypted !== false || typeof identity.seed_hex !== 'string') return null;
  try {
    const seed = hexToBytes(identity.seed_hex);
    return seed.length === 32 ? seed : null;
  } catch {
    return null;
  }
}
