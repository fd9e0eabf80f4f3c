import { unixNow } from './clock';
import { isPlainObject, readJson, removeKey, writeJson } from './storage';

// The account's identity record, key "sivra.identity.v1". The seed is kept
// nowhere else on this machine: either in clear (no PIN) or as secret blobs
// under the PIN.

export const IDENTITY_KEY = 'sivra.identity.v1';

export type PlainIdentityRecord = {
  encrypted: false;
  seed_hex: string;
  pubkey_hex: string;
  mnemonic: string | null;
  created_at: number;
};

export type EncryptedIdentityRecord = {
  encrypted: true;
  blob_b64: string;
  mnemonic_b64: string | null;
  pubkey_hex: string;
  created_at: number;
};

export type IdentityRecord = PlainIdentityRecord | EncryptedIdentityRecord;

/** The identity record, or null when there is none or it cannot be read. */
export function loadIdentity(): IdentityRecord | null {
  const record = readJson<IdentityRecord>(IDENTITY_KEY);
  return isPlainObject(record) ? record : null;
}

/** Writes the plain form with `created_at` = now; true when stored. */
export function saveIdentityPlain(args: {
  seedHex: string;
  pubkeyHex: string;
  mnemonic: string | null;
}): boolean {
  const record: PlainIdentityRecord = {
    encrypted: false,
    seed_hex: args.seedHex,
    pubkey_hex: args.pubkeyHex,
    mnemonic: args.mnemonic ?? null,
    created_at: unixNow(),
  };
  return writeJson(IDENTITY_KEY, record);
}

/** Writes the encrypted form, keeping `created_at` of the record it replaces. */
export function saveIdentityEncrypted(args: {
  blobB64: string;
  mnemonicBlobB64: string | null;
  pubkeyHex: string;
}): boolean {
  const previous = loadIdentity();
  const createdAt =
    previous && typeof previous.created_at === 'number' ? previous.created_at : unixNow();
  const record: EncryptedIdentityRecord = {
    encrypted: true,
    blob_b64: args.blobB64,
    mnemonic_b64: args.mnemonicBlobB64 ?? null,
    pubkey_hex: args.pubkeyHex,
    created_at: createdAt,
  };
  return writeJson(IDENTITY_KEY, record);
}

/** True only when a record exists and its `encrypted` is true. */
export function isIdentityEncrypted(): boolean {
  return loadIdentity()?.encrypted === true;
}

/** Removes the identity record (used only by tests and the full wipe's callers). */
export function clearIdentity(): void {
  removeKey(IDENTITY_KEY);
}
