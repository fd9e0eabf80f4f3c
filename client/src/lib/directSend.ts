// The direct path: a plaintext encrypted for the peer, signed as an envelope
// and posted, authenticated, to the own relay.
import { encryptForPeer, signEnvelope } from './crypto';
import { postDirectEnvelope, type DirectEnvelope } from './relayApi';

export type PreparedDirect = { envelope: DirectEnvelope };

/** Encrypts and signs once; the envelope can then be posted (or dropped when sealed won). */
export function prepareDirectEnvelope(args: {
  seed: Uint8Array;
  myPubkeyHex: string;
  peerPubkeyHex: string;
  plaintext: string;
  ts: number;
  ttl: number;
}): DirectEnvelope {
  const blob = encryptForPeer({
    seed: args.seed,
    myPubkeyHex: args.myPubkeyHex,
    peerPubkeyHex: args.peerPubkeyHex,
    plaintext: args.plaintext,
  });
  const sig = signEnvelope({
    seed: args.seed,
    fromHex: args.myPubkeyHex,
    toHex: args.peerPubkeyHex,
    ts: args.ts,
    ttl: args.ttl,
    blobB64: blob,
  });
  return { from: args.myPubkeyHex, to: args.peerPubkeyHex, ts: args.ts, ttl: args.ttl, blob, sig };
}

/** Posts a prepared envelope; `expires_at` defaults to ts + ttl. */
export async function postDirect(envelope: DirectEnvelope): Promise<{ envelope_id: string; expires_at: number }> {
  const answer = await postDirectEnvelope(envelope);
  if (!answer || typeof answer.envelope_id !== 'string' || answer.envelope_id === '') {
    throw new Error('relay answered without envelope_id');
  }
  const expiresAt = typeof answer.expires_at === 'number' ? answer.expires_at : envelope.ts + envelope.ttl;
  return { envelope_id: answer.envelope_id, expires_at: expiresAt };
}

/** Sends a control message (never filed): encrypt, sign, post. Failures reach the caller. */
export async function sendControlDirect(args: {
  seed: Uint8Array;
  myPubkeyHex: string;
  peerPubkeyHex: string;
  plaintext: string;
  ts: number;
  ttl: number;
}): Promise<{ envelope_id: string; status: 'sent'; control: true }> {
  const { envelope_id } = await postDirect(prepareDirectEnvelope(args));
  return { envelope_id, status: 'sent', control: true };
}
