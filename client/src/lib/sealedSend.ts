// The sealed path: a message to a peer whose delivery token the user holds
// goes to the peer's home relay without authentication, so that relay never
// learns the sender. Any failure yields nothing and the caller goes direct.
import { sealedEncrypt } from './crypto';
import { getByPubkey } from './contacts';
import { postSealedEnvelope } from './relayApi';
import { getPeerToken } from './sealedTokens';
import { stripTrailingSlashes } from './relayConfig';
import { errorMessage } from './relayError';

export type SealedSendResult = {
  envelope_id: string;
  expires_at: number;
  deleteKeyHex: string;
  relayBase: string;
};

/** The peer's home relay as a base URL, from the contacts cache; null when unknown. */
export function peerHomeRelay(peerPubkeyHex: string): string | null {
  try {
    const relay = getByPubkey(peerPubkeyHex)?.home_relay;
    if (typeof relay !== 'string' || relay.trim() === '') return null;
    const value = relay.trim();
    if (value.startsWith('http://') || value.startsWith('https://')) return stripTrailingSlashes(value);
    return `https://${value}`;
  } catch {
    return null;
  }
}

export async function trySealedSend(args: {
  seed: Uint8Array;
  myPubkeyHex: string;
  peerPubkeyHex: string;
  payload: unknown;
  ts: number;
  ttlSeconds: number;
}): Promise<SealedSendResult | null> {
  const token = getPeerToken(args.peerPubkeyHex);
  if (!token) return null;
  const relayBase = peerHomeRelay(args.peerPubkeyHex);
  if (!relayBase) return null;
  try {
    const sealed = sealedEncrypt({
      seed: args.seed,
      myPubkeyHex: args.myPubkeyHex,
      peerPubkeyHex: args.peerPubkeyHex,
      payload: args.payload,
      to: args.peerPubkeyHex,
      ts: args.ts,
    });
    const answer = await postSealedEnvelope(relayBase, {
      to: args.peerPubkeyHex,
      ts: args.ts,
      ttl: args.ttlSeconds,
      blob: sealed.blobB64,
      delivery_token: token,
      delete_key_hash: sealed.deleteKeyHashHex,
    });
    if (!answer || typeof answer.envelope_id !== 'string' || answer.envelope_id === '') {
      throw new Error('relay answered without envelope_id');
    }
    return {
      envelope_id: answer.envelope_id,
      expires_at: typeof answer.expires_at === 'number' ? answer.expires_at : args.ts + args.ttlSeconds,
      deleteKeyHex: sealed.deleteKeyHex,
      relayBase,
    };
  } catch (err) {
    console.warn('sealed send failed, falling back to v1:', errorMessage(err));
    return null;
  }
}
