// Log-in by signed challenge and the account calls that ride on the session.
import { signAuthChallenge } from './crypto';
import { setSessionToken } from './relay';
import {
  deleteAccount,
  deleteLoginHistory,
  deleteUsername,
  getLoginHistory,
  getOwnAccount,
  postUsername,
  requestChallenge,
  verifyChallenge,
  type LoginHistoryEntry,
  type OwnAccount,
  type VerifyAnswer,
} from './relayApi';
import { unixNow } from './clock';

export const USERNAME_MIN = 3;
export const USERNAME_MAX = 20;

/**
 * Proves possession of the account key and installs the session token. A
 * refusal propagates unchanged and leaves any earlier token installed.
 */
export async function logIn(seed: Uint8Array, pubkeyHex: string): Promise<VerifyAnswer> {
  const { challenge_hex: challengeHex } = await requestChallenge(pubkeyHex);
  const timestamp = unixNow();
  const signatureHex = signAuthChallenge({ seed, pubkeyHex, challengeHex, timestamp });
  const answer = await verifyChallenge({
    pubkey_hex: pubkeyHex,
    challenge_hex: challengeHex,
    timestamp,
    signature_hex: signatureHex,
  });
  setSessionToken(answer.session_token);
  return answer;
}

export async function fetchOwnAccount(): Promise<OwnAccount> {
  const answer = await getOwnAccount();
  return { username: answer?.username ?? null, tier: answer?.tier, home_relay: answer?.home_relay };
}

export async function claimUsername(username: string): Promise<string> {
  const answer = await postUsername(username);
  return answer?.username ?? username;
}

export async function releaseUsername(): Promise<void> {
  await deleteUsername();
}

export async function listLogins(): Promise<LoginHistoryEntry[]> {
  const answer = await getLoginHistory();
  return Array.isArray(answer?.sessions) ? answer.sessions : [];
}

export async function clearLogins(): Promise<void> {
  await deleteLoginHistory();
}

export async function deleteRelayAccount(): Promise<void> {
  await deleteAccount();
}

/** Normalises typed input: lower case, only a–z, 0–9 and "_", at most 20 characters. */
export function normalizeUsernameInput(typed: string): string {
  return String(typed ?? '')
    .toLowerCase()
    .replace(/[^a-z0-9_]/g, '')
    .slice(0, USERNAME_MAX);
}

/** The client-side rule: 3 to 20 of a–z, 0–9 and "_". */
export function isValidUsername(name: string): boolean {
  return /^[a-z0-9_]{3,20}$/.test(name);
}

/** The claim screen's text for a refused claim. */
export function claimErrorText(err: unknown): string {
  const message = err instanceof Error ? err.message : typeof err === 'string' ? err : '';
  if (message.includes('username_taken')) return 'Юзернейм вже зайнятий';
  if (message.includes('reserved')) return 'Юзернейм зарезервовано системою';
  if (message.includes('invalid')) return 'Невалідний формат';
  return message || 'Помилка';
}
