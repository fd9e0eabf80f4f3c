import { isPlainObject, readJson, writeJson } from './storage';

// The own profile as the relay last reported it, key "sivra.profile.v1".

export const PROFILE_KEY = 'sivra.profile.v1';

export type ProfileRecord = {
  username: string | null;
  tier: unknown;
  home_relay: string | null;
  pubkey_hex: string;
};

/** The profile record, or null when absent or unreadable. */
export function loadProfile(): ProfileRecord | null {
  const record = readJson<ProfileRecord>(PROFILE_KEY);
  return isPlainObject(record) ? record : null;
}

/** Writes the whole profile record; true when stored. */
export function saveProfile(args: {
  username: string | null;
  tier: unknown;
  homeRelay: string | null;
  pubkeyHex: string;
}): boolean {
  const record: ProfileRecord = {
    username: args.username ?? null,
    tier: args.tier,
    home_relay: args.homeRelay ?? null,
    pubkey_hex: args.pubkeyHex,
  };
  return writeJson(PROFILE_KEY, record);
}

/** Replaces only `username`; the other fields stay as they were. */
export function updateProfileUsername(username: string | null): boolean {
  const current = loadProfile();
  const next = { ...(current ?? {}), username: username ?? null };
  return writeJson(PROFILE_KEY, next);
}
