// Typed calls for the relay's account, direct-message, delivery-token, push
// and backup endpoints. Segments typed by a user are percent-encoded; ids the
// relay issued and public keys go in as they are.
import { canonicalJson, sign } from './crypto';
import { relayRequest, relayRequestAt } from './relay';
import { unixNow } from './clock';

export const DM_DELETE_NEEDS_SEED = 'deleteDMMessage requires seed for signing';

/** Percent-encodes one path or query segment taken from user input. */
export function pathSegment(value: string): string {
  return encodeURIComponent(value);
}

// --- authentication and account ----------------------------------------------------

export type ChallengeAnswer = { challenge_hex: string };
export type VerifyAnswer = { session_token: string; pubkey_hex: string; expires_at: number };
export type OwnAccount = { username: string | null; tier: string; home_relay: string };
export type LoginHistoryEntry = { created_at: number; ip_hash: string; user_agent: string };
export type UserLookup = { pubkey_hex: string; username: string; home_relay: string };

export function requestChallenge(pubkeyHex: string): Promise<ChallengeAnswer> {
  return relayRequest('POST', '/api/v1/auth/challenge', { pubkey_hex: pubkeyHex });
}

export function verifyChallenge(body: {
  pubkey_hex: string;
  challenge_hex: string;
  timestamp: number;
  signature_hex: string;
}): Promise<VerifyAnswer> {
  return relayRequest('POST', '/api/v1/auth/verify', body);
}

export function getOwnAccount(): Promise<OwnAccount> {
  return relayRequest('GET', '/api/v1/users/me', undefined, true);
}

export function postUsername(username: string): Promise<{ username: string }> {
  return relayRequest('POST', '/api/v1/users/me/username', { username }, true);
}

export function deleteUsername(): Promise<unknown> {
  return relayRequest('DELETE', '/api/v1/users/me/username', undefined, true);
}

/** Looks a username up; `relay` names the relay the user wrote after the name. */
export function lookupUser(username: string, relay?: string | null): Promise<UserLookup> {
  const query = relay ? `?relay=${pathSegment(relay)}` : '';
  return relayRequest('GET', `/api/v1/users/lookup/${pathSegment(username)}${query}`);
}

export function getLoginHistory(): Promise<{ sessions?: LoginHistoryEntry[] } | null> {
  return relayRequest('GET', '/api/v1/me/sessions', undefined, true);
}

export function deleteLoginHistory(): Promise<unknown> {
  return relayRequest('DELETE', '/api/v1/me/sessions', undefined, true);
}

export function deleteAccount(): Promise<unknown> {
  return relayRequest('DELETE', '/api/v1/me', undefined, true);
}

export function getBackupByUsername(username: string): Promise<{ encrypted_seed_b64: string; pubkey_hex: string }> {
  return relayRequest('GET', `/api/v1/backup/by-username/${pathSegment(username)}`);
}

export function putBackup(encryptedSeedB64: string): Promise<unknown> {
  return relayRequest('PUT', '/api/v1/backup', { encrypted_seed_b64: encryptedSeedB64 }, true);
}

export function deleteBackup(): Promise<unknown> {
  return relayRequest('DELETE', '/api/v1/backup', undefined, true);
}

// --- direct messages -----------------------------------------------------------------

export type DirectEnvelope = { from: string; to: string; ts: number; ttl: number; blob: string; sig: string };
export type PostedEnvelope = { envelope_id: string; expires_at?: number };

export function postDirectEnvelope(envelope: DirectEnvelope): Promise<PostedEnvelope> {
  return relayRequest('POST', '/api/v1/messages', envelope, true);
}

export type ReadReceipt = { envelope_id: string; sender_pubkey_hex: string; group_id?: string };

/** Posts read receipts; an empty list makes no request. Returns how many were sent. */
export async function postReadReceipts(reads: ReadReceipt[]): Promise<{ sent: number }> {
  if (reads.length === 0) return { sent: 0 };
  await relayRequest('POST', '/api/v1/messages/read', { reads }, true);
  return { sent: reads.length };
}

/** Deletes a sent direct message at its recipient, proving authorship with a signed "dm_delete". */
export async function deleteDMMessage(args: {
  envelopeId: string;
  recipientPubkeyHex: string;
  seed: Uint8Array | null | undefined;
}): Promise<unknown> {
  if (!args.seed) throw new Error(DM_DELETE_NEEDS_SEED);
  const ts = unixNow();
  const signature = sign(args.seed, canonicalJson({ envelope_id: args.envelopeId, kind: 'dm_delete', ts }));
  return relayRequest(
    'POST',
    `/api/v1/messages/${args.envelopeId}/delete-for-recipient`,
    { recipient_pubkey_hex: args.recipientPubkeyHex, signature_hex: signature, ts },
    true,
  );
}

// --- sealed sender (on the peer's home relay, never authenticated) ---------------------

export type SealedEnvelopePost = {
  to: string;
  ts: number;
  ttl: number;
  blob: string;
  delivery_token: string;
  delete_key_hash: string;
};

export function postSealedEnvelope(relayBase: string, envelope: SealedEnvelopePost): Promise<PostedEnvelope> {
  return relayRequestAt(relayBase, '/api/v1/messages/sealed', envelope);
}

export function deleteSealedEnvelope(relayBase: string, envelopeId: string, deleteKeyHex: string): Promise<unknown> {
  return relayRequestAt(relayBase, `/api/v1/messages/sealed/${envelopeId}/delete`, { delete_key: deleteKeyHex });
}

// --- delivery tokens -------------------------------------------------------------------

export function registerInboxToken(tokenHashHex: string): Promise<unknown> {
  return relayRequest('POST', '/api/v1/inbox-token', { token_hash: tokenHashHex }, true);
}

export function revokeInboxToken(tokenHashHex: string): Promise<unknown> {
  return relayRequest('POST', '/api/v1/inbox-token/revoke', { token_hash: tokenHashHex }, true);
}

// --- push ------------------------------------------------------------------------------

const USER_AGENT_MAX = 255;

function cutUserAgent(userAgent: string): string {
  return String(userAgent ?? '').slice(0, USER_AGENT_MAX);
}

export function getVapidPublicKey(): Promise<{ key: string }> {
  return relayRequest('GET', '/api/v1/push/vapid-public-key');
}

export function subscribePush(args: { endpoint: string; keys: unknown; userAgent: string }): Promise<unknown> {
  const body = { endpoint: args.endpoint, keys: args.keys, user_agent: cutUserAgent(args.userAgent) };
  return relayRequest('POST', '/api/v1/push/subscribe', body, true);
}

export function unsubscribePush(endpoint: string): Promise<unknown> {
  return relayRequest('POST', '/api/v1/push/unsubscribe', { endpoint }, true);
}

export function subscribeNativePush(args: { token: string; userAgent: string }): Promise<unknown> {
  const body = { token: args.token, user_agent: cutUserAgent(args.userAgent) };
  return relayRequest('POST', '/api/v1/push/subscribe-native', body, true);
}

export function unsubscribeNativePush(token: string): Promise<unknown> {
  return relayRequest('POST', '/api/v1/push/unsubscribe-native', { token }, true);
}
