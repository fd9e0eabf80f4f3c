import { decryptWithSecretAsync, encryptWithSecretAsync } from './secretBlobAsync';
import { readText, removeKey, writeText } from './storage';

// The duress PIN: typed at the unlock screen instead of the real PIN, it
// silently erases this machine. Key "sivra.pin_meta.v1" holds a secret blob
// of a fixed marker text under the duress PIN; its presence means one is set.

export const PIN_META_KEY = 'sivra.pin_meta.v1';

/** Fixed 15-byte ASCII marker; setting and checking must use the same text. */
export const DURESS_MARKER = 'sivra-duress-v1';
const MARKER_BYTES = new TextEncoder().encode(DURESS_MARKER);

export function hasDuressPin(): boolean {
  return readText(PIN_META_KEY) !== null;
}

/** Stores the marker under `pin`; fails when the marker cannot be stored. */
export async function setDuressPin(pin: string): Promise<void> {
  const blob = await encryptWithSecretAsync(MARKER_BYTES, pin);
  if (!writeText(PIN_META_KEY, blob)) throw new Error('duress marker save failed');
}

export function clearDuressPin(): void {
  removeKey(PIN_META_KEY);
}

/** True only when the stored marker opens under `pin` to exactly the marker text. */
export async function checkDuressPin(pin: string): Promise<boolean> {
  const blob = readText(PIN_META_KEY);
  if (!blob) return false;
  try {
    const opened = await decryptWithSecretAsync(blob, pin);
    return opened.length === MARKER_BYTES.length && opened.every((b, i) => b === MARKER_BYTES[i]);
  } catch {
    return false;
  }
}
