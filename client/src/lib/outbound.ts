// Sending in a direct chat. Each content message is filed as "sending" before
// the network is touched, then goes sealed when the peer's delivery token and
// home relay are known, else direct; a message that cannot be filed is not
// sent at all (StoreFullError), so the composer keeps it.
import { appendMessage, getConversation, lastConversationWriteOk, loadConversations, myReactionOn, applyReaction, removeMessage, saveConversations, updateMessage } from './conversations';
import { newLocalMessageId, type Message } from './message';
import { isReactionEmoji } from './reactions';
import { getPref } from './prefs';
import { prepareDirectEnvelope, postDirect } from './directSend';
import { trySealedSend } from './sealedSend';
import { isControlKind, parseKindPayload, type ImagePayload, type ReactionPayload, type TextPayload, type VoicePayload } from './kindPayload';
import { base64ByteEstimate, blobToBase64, compressImage, VOICE_MAX_BYTES } from './media';
import { deleteDMMessage, deleteSealedEnvelope, postReadReceipts } from './relayApi';
import { errorMessage } from './relayError';
import { StoreFullError } from './storeFullError';
import { unixNow } from './clock';

export const REACTION_TTL_S = 86400;

type Sender = { seed: Uint8Array; myPubkeyHex: string; peerPubkeyHex: string };

export type SentControl = { envelope_id: string; status: 'sent'; control: true; sealed?: true };

/** Files `message`; raises StoreFullError when the store refused it. */
function fileOutgoing(message: Message): void {
  if (!appendMessage(message.peer_pubkey, message)) throw new StoreFullError();
}

function saveUpdate(peer: string, id: string, fields: Partial<Message>): void {
  // The message already left; a failed update only leaves the local mark stale.
  if (!updateMessage(peer, id, fields)) console.warn('outgoing message update not stored:', id);
}

/**
 * Files `message` as "sending", then sends it sealed or direct. The direct
 * envelope is encrypted and signed up front even when sealed wins.
 */
async function fileAndSend(args: Sender & {
  message: Message;
  payload: TextPayload | ImagePayload | VoicePayload;
  plaintext: string;
  ts: number;
  ttl: number;
}): Promise<Message> {
  const { seed, myPubkeyHex, peerPubkeyHex, message, ts, ttl } = args;
  const envelope = prepareDirectEnvelope({ seed, myPubkeyHex, peerPubkeyHex, plaintext: args.plaintext, ts, ttl });
  fileOutgoing(message);

  const sealed = await trySealedSend({ seed, myPubkeyHex, peerPubkeyHex, payload: args.payload, ts, ttlSeconds: ttl });
  if (sealed) {
    const fields: Partial<Message> = {
      envelope_id: sealed.envelope_id,
      status: 'sent',
      sealed: true,
      sealed_delete_key: sealed.deleteKeyHex,
      sealed_relay: sealed.relayBase,
      expires_at: sealed.expires_at,
    };
    saveUpdate(peerPubkeyHex, message.id, fields);
    return { ...message, ...fields };
  }

  try {
    const posted = await postDirect(envelope);
    const fields: Partial<Message> = { envelope_id: posted.envelope_id, status: 'sent', expires_at: posted.expires_at };
    saveUpdate(peerPubkeyHex, message.id, fields);
    return { ...message, ...fields };
  } catch (err) {
    saveUpdate(peerPubkeyHex, message.id, { status: 'failed', error: errorMessage(err) });
    throw err;
  }
}

function outgoing(peer: string, ts: number, ttl: number, fields: Partial<Message>): Message {
  return {
    id: newLocalMessageId(),
    direction: 'out',
    peer_pubkey: peer,
    ts,
    ttl,
    expires_at: ts + ttl,
    status: 'sending',
    ...fields,
  };
}

/** Sends a composed text; a control-kind JSON plaintext is sent as a control message and not filed. */
export async function sendText(args: Sender & { plaintext: string; ttlSeconds: number }): Promise<Message | SentControl> {
  const { seed, myPubkeyHex, peerPubkeyHex, plaintext, ttlSeconds: ttl } = args;
  const ts = unixNow();
  const kind = parseKindPayload(plaintext);
  if (kind && isControlKind(kind.kind)) {
    const envelope = prepareDirectEnvelope({ seed, myPubkeyHex, peerPubkeyHex, plaintext, ts, ttl });
    const { envelope_id } = await postDirect(envelope);
    return { envelope_id, status: 'sent', control: true };
  }
  const message = outgoing(peerPubkeyHex, ts, ttl, { text: plaintext });
  return fileAndSend({ ...args, message, payload: { kind: 'text', text: plaintext }, plaintext, ts, ttl });
}

export async function sendImage(args: Sender & { file: Blob; caption?: string; ttlSeconds: number }): Promise<Message> {
  const prepared = await compressImage(args.file);
  const ts = unixNow();
  const caption = args.caption ?? '';
  const payload: ImagePayload = {
    kind: 'image',
    data_b64: prepared.data_b64,
    mime: prepared.mime,
    w: prepared.w,
    h: prepared.h,
    caption,
  };
  const message = outgoing(args.peerPubkeyHex, ts, args.ttlSeconds, {
    text: caption,
    image: { data_b64: prepared.data_b64, mime: prepared.mime, w: prepared.w, h: prepared.h },
  });
  return fileAndSend({ ...args, message, payload, plaintext: JSON.stringify(payload), ts, ttl: args.ttlSeconds });
}

export function voiceTooLargeText(bytes: number): string {
  return `Голосове завелике (${Math.round(bytes / 1024)}KB). Запишіть коротше.`;
}

export async function sendVoice(args: Sender & {
  audioBlob: Blob;
  mimeType?: string | null;
  durationMs: number;
  ttlSeconds: number;
}): Promise<Message> {
  const data = await blobToBase64(args.audioBlob);
  const bytes = base64ByteEstimate(data);
  if (bytes > VOICE_MAX_BYTES) throw new Error(voiceTooLargeText(bytes));
  const ts = unixNow();
  const voice = {
    data_b64: data,
    mime: args.mimeType || 'audio/webm',
    duration_ms: Math.max(0, Math.floor(Number(args.durationMs) || 0)),
  };
  const payload: VoicePayload = { kind: 'voice', ...voice };
  const message = outgoing(args.peerPubkeyHex, ts, args.ttlSeconds, { text: '', voice });
  return fileAndSend({ ...args, message, payload, plaintext: JSON.stringify(payload), ts, ttl: args.ttlSeconds });
}

/**
 * Adds, replaces or removes the user's reaction on a message, locally at once
 * and then at the peer; a failed direct post rolls the local change back.
 */
export async function sendReaction(args: Sender & {
  targetEnvelopeId: string;
  emoji: string;
  op?: 'add' | 'remove';
  ttlSeconds?: number;
}): Promise<SentControl> {
  const { seed, myPubkeyHex, peerPubkeyHex, targetEnvelopeId } = args;
  const op = args.op ?? 'add';
  const ttl = args.ttlSeconds ?? REACTION_TTL_S;
  if (!targetEnvelopeId) throw new Error('no_target');
  if (op !== 'add' && op !== 'remove') throw new Error('bad_op');
  if (op === 'add' && !isReactionEmoji(args.emoji)) throw new Error('bad_emoji');

  const previous = myReactionOn(peerPubkeyHex, targetEnvelopeId, myPubkeyHex);
  const changed = applyReaction(peerPubkeyHex, targetEnvelopeId, args.emoji, op, myPubkeyHex);
  if (changed && !lastConversationWriteOk()) throw new StoreFullError();

  const payload: ReactionPayload = {
    kind: 'reaction',
    target_envelope_id: targetEnvelopeId,
    emoji: op === 'add' ? args.emoji : '',
    op,
  };
  const ts = unixNow();
  const sealed = await trySealedSend({ seed, myPubkeyHex, peerPubkeyHex, payload, ts, ttlSeconds: ttl });
  if (sealed) return { envelope_id: sealed.envelope_id, status: 'sent', control: true, sealed: true };
  try {
    const envelope = prepareDirectEnvelope({ seed, myPubkeyHex, peerPubkeyHex, plaintext: JSON.stringify(payload), ts, ttl });
    const { envelope_id } = await postDirect(envelope);
    return { envelope_id, status: 'sent', control: true };
  } catch (err) {
    if (previous) applyReaction(peerPubkeyHex, targetEnvelopeId, previous, 'add', myPubkeyHex);
    else applyReaction(peerPubkeyHex, targetEnvelopeId, '', 'remove', myPubkeyHex);
    throw err;
  }
}

/**
 * Deletes a message on the peer's side, then locally. A message that never
 * got an envelope id is only removed locally. On failure the local copy stays.
 */
export async function deleteForEveryone(args: {
  peerPubkeyHex: string;
  message: Message;
  seed: Uint8Array | null | undefined;
}): Promise<void> {
  const { peerPubkeyHex, message, seed } = args;
  if (message.envelope_id) {
    if (message.sealed && message.sealed_delete_key && message.sealed_relay) {
      await deleteSealedEnvelope(message.sealed_relay, message.envelope_id, message.sealed_delete_key);
    } else {
      await deleteDMMessage({ envelopeId: message.envelope_id, recipientPubkeyHex: peerPubkeyHex, seed });
    }
  }
  removeMessage(peerPubkeyHex, message.id);
}

/** Sends read receipts for the unreceipted incoming messages of a conversation. */
export async function sendReadReceipts(peerPubkeyHex: string): Promise<{ sent: number }> {
  if (getPref<boolean>('read_receipts', true) === false) return { sent: 0 };
  if (!getConversation(peerPubkeyHex)) return { sent: 0 };

  // Flag first, so a second trigger while this batch is in flight skips them.
  const map = loadConversations();
  const pending = (map[peerPubkeyHex]?.messages ?? []).filter(
    (m) => m && m.direction === 'in' && m.envelope_id && !m.read_sent && m.status !== 'undecryptable',
  );
  if (pending.length === 0) return { sent: 0 };
  for (const message of pending) message.read_sent = true;
  saveConversations(map);

  const ids = new Set(pending.map((m) => m.envelope_id as string));
  try {
    return await postReadReceipts(pending.map((m) => ({ envelope_id: m.envelope_id as string, sender_pubkey_hex: peerPubkeyHex })));
  } catch (err) {
    console.warn('read receipts batch failed:', err);
    const fresh = loadConversations();
    for (const message of fresh[peerPubkeyHex]?.messages ?? []) {
      if (message && message.direction === 'in' && message.envelope_id && ids.has(message.envelope_id)) message.read_sent = false;
    }
    saveConversations(fresh);
    return { sent: 0 };
  }
}
