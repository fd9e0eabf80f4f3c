// The inbound pipeline: every announced envelope goes through
// processIncomingEnvelope, which decides what it is (group, mail, sealed or
// direct message), fetches and opens its blob, drops what the user must not
// see, files messages and carries out control messages.
//
// Acknowledgement contract with the live-channel consumer:
// - a filed message, a control message, a blocked sender, a duplicate or an
//   envelope that cannot be opened: resolves, and the envelope is acknowledged;
// - a message that could not be filed because the store refused the write:
//   rejects with StoreFullError, and the envelope must NOT be acknowledged;
// - a blob that could not be fetched for a passing reason (network, relay
//   busy): rejects with RetryLaterError, not acknowledged either;
// - a mail result (`__mail`) or a deferred result (`__deferred`): not acknowledged.
import { bytesToBase64, decryptFromPeer, sealedDecrypt } from './crypto';
import { appendMessage, applyReaction, ensureConversation, hasEnvelope, lastConversationWriteOk } from './conversations';
import { isBlocked } from './contacts';
import { receivedMessageId, type Message } from './message';
import { parseKindPayload } from './kindPayload';
import { fetchBlob } from './relay';
import { errorStatus } from './relayError';
import { isWellFormedToken, setPeerToken } from './sealedTokens';
import { inboundHooks } from './inboundHooks';
import type { EnvelopeAnnouncement } from './liveChannel';
import { StoreFullError } from './storeFullError';
import { unixNow } from './clock';

export const UNDECRYPTABLE_TEXT = 'Не вдалось розшифрувати';

/** The blob could not be fetched for a reason that may pass; the relay keeps the envelope. */
export class RetryLaterError extends Error {
  readonly code = 'retry_later';
  constructor(message: string) {
    super(message);
    this.name = 'RetryLaterError';
  }
}

export type IncomingResult = Message | unknown | undefined;

function str(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

function num(value: unknown): number | null {
  return typeof value === 'number' && Number.isFinite(value) ? value : null;
}

function envelopeTime(envMeta: EnvelopeAnnouncement): number {
  return num(envMeta.timestamp) ?? num(envMeta.ts) ?? unixNow();
}

function envelopeTtl(envMeta: EnvelopeAnnouncement): number | undefined {
  return num(envMeta.ttl_seconds) ?? num(envMeta.ttl) ?? undefined;
}

/** Fetches the blob as Base64; null (logged) when it is gone, RetryLaterError when it may come back. */
async function fetchBlobB64(envelopeId: string, failureLog: string): Promise<string | null> {
  try {
    return bytesToBase64(await fetchBlob(envelopeId));
  } catch (err) {
    console.warn(failureLog, envelopeId, err);
    const status = errorStatus(err);
    // Without a status the network failed; 429 and 5xx say "later". Acknowledging
    // these would make the relay drop a message the user never saw.
    if (status === null || status === 429 || status >= 500) throw new RetryLaterError(`blob fetch failed: ${status ?? 'network'}`);
    return null;
  }
}

function file(peer: string, message: Message): Message {
  if (!appendMessage(peer, message)) throw new StoreFullError();
  return message;
}

function reactionFrom(peer: string, payload: Record<string, unknown>, reactor: string): void {
  const target = str(payload.target_envelope_id);
  if (!target) return;
  const op = payload.op === 'remove' ? 'remove' : 'add';
  const emoji = typeof payload.emoji === 'string' ? payload.emoji : '';
  const changed = applyReaction(peer, target, emoji, op, reactor);
  if (changed && !lastConversationWriteOk()) throw new StoreFullError();
}

function mediaFields(kind: string, payload: Record<string, unknown>): Partial<Message> | null {
  if (kind === 'image') {
    return {
      text: typeof payload.caption === 'string' ? payload.caption : '',
      image: {
        data_b64: String(payload.data_b64 ?? ''),
        mime: str(payload.mime) ?? 'image/jpeg',
        w: num(payload.w) ?? 0,
        h: num(payload.h) ?? 0,
      },
    };
  }
  if (kind === 'voice') {
    return {
      text: '',
      voice: {
        data_b64: String(payload.data_b64 ?? ''),
        mime: str(payload.mime) ?? 'audio/webm',
        duration_ms: Math.max(0, Math.floor(num(payload.duration_ms) ?? 0)),
      },
    };
  }
  return null;
}

function incoming(envelopeId: string, peer: string, envMeta: EnvelopeAnnouncement, ts: number, fields: Partial<Message>): Message {
  const message: Message = {
    id: receivedMessageId(envelopeId),
    envelope_id: envelopeId,
    direction: 'in',
    peer_pubkey: peer,
    ts,
    status: 'received',
    ...fields,
  };
  const ttl = envelopeTtl(envMeta);
  if (ttl !== undefined) message.ttl = ttl;
  const expiresAt = num(envMeta.expires_at);
  if (expiresAt !== null) message.expires_at = expiresAt;
  return message;
}

async function processSealed(envMeta: EnvelopeAnnouncement, envelopeId: string, seed: Uint8Array, myPubkeyHex: string) {
  const blobB64 = await fetchBlobB64(envelopeId, 'fetchBlob (sealed) failed:');
  if (blobB64 === null) return undefined;
  let opened;
  try {
    opened = sealedDecrypt({ seed, myPubkeyHex, blobB64, to: myPubkeyHex });
  } catch (err) {
    console.warn('sealed decrypt/verify failed:', err);
    return undefined;
  }
  const sender = opened.senderPubkeyHex;
  if (isBlocked(sender) || hasEnvelope(sender, envelopeId)) return undefined;
  const payload =
    typeof opened.payload === 'object' && opened.payload !== null ? (opened.payload as Record<string, unknown>) : {};
  const kind = typeof payload.kind === 'string' ? payload.kind : 'text';
  const ts = num(opened.ts) ?? num(envMeta.timestamp) ?? num(envMeta.ts) ?? unixNow();

  if (kind === 'reaction') {
    reactionFrom(sender, payload, sender);
    return undefined;
  }
  const fields = mediaFields(kind, payload) ?? { text: typeof payload.text === 'string' ? payload.text : '' };
  return file(sender, incoming(envelopeId, sender, envMeta, ts, { ...fields, sealed: true }));
}

async function processDirect(envMeta: EnvelopeAnnouncement, envelopeId: string, seed: Uint8Array, myPubkeyHex: string) {
  const sender = str(envMeta.sender_pubkey_hex) ?? str(envMeta.from_pubkey) ?? str(envMeta.from);
  const username = str(envMeta.from_username);
  if (!sender) {
    console.warn('Envelope without sender field:', envelopeId);
    return undefined;
  }
  if (isBlocked(sender) || hasEnvelope(sender, envelopeId)) return undefined;

  const blobB64 = await fetchBlobB64(envelopeId, 'fetchBlob failed for');
  if (blobB64 === null) return undefined;
  const ts = envelopeTime(envMeta);

  let plaintext: string;
  try {
    plaintext = decryptFromPeer({ seed, myPubkeyHex, peerPubkeyHex: sender, blobB64 });
  } catch (err) {
    console.warn('Decrypt failed:', err);
    if (username) ensureConversation({ peerPubkey: sender, peerUsername: username });
    return file(
      sender,
      incoming(envelopeId, sender, envMeta, ts, { text: null, status: 'undecryptable', error: UNDECRYPTABLE_TEXT }),
    );
  }

  if (username) ensureConversation({ peerPubkey: sender, peerUsername: username });
  else ensureConversation({ peerPubkey: sender, peerUsername: null, explicitNull: true });

  const payload = parseKindPayload(plaintext);
  switch (payload?.kind) {
    case 'group_key':
    case 'group_key_request': {
      const hook = payload.kind === 'group_key' ? inboundHooks().groupKeyHook : inboundHooks().groupKeyRequestHook;
      try {
        const result = await hook({ payload, senderPubkeyHex: sender, seed, myPubkeyHex });
        // A handler that is not installed yet keeps the envelope on the relay.
        if (typeof result === 'object' && result !== null && (result as { __deferred?: unknown }).__deferred === true) {
          return { ...(result as object), envelope_id: envelopeId };
        }
      } catch (err) {
        console.warn(`${payload.kind} processing failed:`, err);
      }
      return undefined;
    }
    case 'sealed_token':
      if (isWellFormedToken(payload.token)) setPeerToken(sender, payload.token);
      return undefined;
    case 'reaction':
      reactionFrom(sender, payload, sender);
      return undefined;
    case 'image':
    case 'voice':
      return file(sender, incoming(envelopeId, sender, envMeta, ts, mediaFields(payload.kind, payload)!));
    default:
      return file(sender, incoming(envelopeId, sender, envMeta, ts, { text: plaintext }));
  }
}

/**
 * Processes one announced envelope; see the acknowledgement contract at the
 * top of this file. Failures to fetch (for good) or open an envelope are
 * logged and yield nothing.
 */
export async function processIncomingEnvelope(args: {
  envMeta: EnvelopeAnnouncement;
  seed: Uint8Array;
  myPubkeyHex: string;
}): Promise<IncomingResult> {
  const { envMeta, seed, myPubkeyHex } = args;
  if (envMeta.group_id !== undefined && envMeta.group_id !== null) {
    return inboundHooks().groupEnvelopeHook({ envMeta, seed, myPubkeyHex });
  }
  if (envMeta.channel === 'mail') {
    return inboundHooks().mailEnvelopeHook({ envMeta, seed, myPubkeyHex });
  }
  const envelopeId = str(envMeta.envelope_id);
  if (!envelopeId) {
    console.warn('Envelope without envelope_id');
    return undefined;
  }
  if (envMeta.sealed === true) return processSealed(envMeta, envelopeId, seed, myPubkeyHex);
  return processDirect(envMeta, envelopeId, seed, myPubkeyHex);
}

