import { removeKey, writeJson } from './storage';

// The log-in record, key "sivra.session.v1". The relay's session token is
// never stored: it lives in memory only, so every start logs in afresh.

export const LOGIN_RECORD_KEY = 'sivra.session.v1';

export type LoginRecord = {
  pubkey_hex: string;
  expires_at: number;
  relay_url: string;
};

/** Writes the log-in record; a `token` argument is accepted and ignored. */
export function saveSession(args: {
  pubkeyHex: string;
  expiresAt: number;
  relayUrl: string;
  token?: string;
}): boolean {
  const record: LoginRecord = {
    pubkey_hex: args.pubkeyHex,
    expires_at: args.expiresAt,
    relay_url: args.relayUrl,
  };
  return writeJson(LOGIN_RECORD_KEY, record);
}

/** Removes the log-in record. */
export function clearSession(): void {
  removeKey(LOGIN_RECORD_KEY);
}
