// The direct-message record as filed in the conversation store, and the
// lifetime rules every message follows.

export type MessageDirection = 'out' | 'in';
export type MessageStatus = 'sending' | 'sent' | 'failed' | 'received' | 'undecryptable';

export type MessageImage = { data_b64: string; mime: string; w: number; h: number };
export type MessageVoice = { data_b64: string; mime: string; duration_ms: number };

export type Message = {
  id: string;
  envelope_id?: string;
  direction: MessageDirection;
  peer_pubkey: string;
  text?: string | null;
  image?: MessageImage;
  voice?: MessageVoice;
  ts?: number;
  ttl?: number;
  expires_at?: number;
  status: MessageStatus;
  error?: string;
  sealed?: boolean;
  sealed_delete_key?: string;
  sealed_relay?: string;
  read_at?: number;
  read_burn_at?: number;
  read_sent?: boolean;
  /** Emoji to the public keys (hex) of those who reacted with it. */
  reactions?: Record<string, string[]>;
};

/** No message lives longer than 30 days after its send time. */
export const MAX_MESSAGE_LIFETIME_S = 2592000;

/** The earlier of `expires_at` and `read_burn_at`, or null when neither is set. */
export function effectiveExpiry(message: Pick<Message, 'expires_at' | 'read_burn_at'>): number | null {
  const times = [message?.expires_at, message?.read_burn_at].filter(
    (t): t is number => typeof t === 'number' && Number.isFinite(t),
  );
  return times.length ? Math.min(...times) : null;
}

/**
 * Caps `expires_at` at `ts` + min(`ttl`, 30 days) when both `ts` and `ttl`
 * are set; an earlier expiry proposed by the relay stays as it came.
 */
export function clampExpiry(message: Message): void {
  const { ts, ttl } = message;
  if (!ts || !ttl || typeof ts !== 'number' || typeof ttl !== 'number') return;
  const limit = ts + Math.min(ttl, MAX_MESSAGE_LIFETIME_S);
  const proposed = typeof message.expires_at === 'number' && message.expires_at ? message.expires_at : limit;
  message.expires_at = Math.min(proposed, limit);
}

/** A new outgoing message id: "local-" + milliseconds + "-" + six base-36 characters. */
export function newLocalMessageId(nowMs: number = Date.now()): string {
  let suffix = '';
  const random = new Uint8Array(6);
  globalThis.crypto.getRandomValues(random);
  for (const byte of random) suffix += (byte % 36).toString(36);
  return `local-${nowMs}-${suffix}`;
}

/** The id of an incoming message: "recv-" + the first 16 characters of the envelope id. */
export function receivedMessageId(envelopeId: string): string {
  return `recv-${envelopeId.slice(0, 16)}`;
}
