// Typed calls for anonymous inbox links: the owner's (authenticated) and the
// public send page's (unauthenticated). Link tokens are percent-encoded.
import { relayRequest } from './relay';
import { pathSegment } from './relayApi';

export type BurnerLink = { token: string; label: string | null; expires_at: number; message_count: number };

function trimmedOrNull(value: string | null | undefined): string | null {
  const trimmed = typeof value === 'string' ? value.trim() : '';
  return trimmed === '' ? null : trimmed;
}

export function createBurnerLink(args: { ttlSeconds: number; label?: string | null }): Promise<unknown> {
  return relayRequest('POST', '/api/v1/burner', { ttl_seconds: args.ttlSeconds, label: trimmedOrNull(args.label) }, true);
}

export async function listBurnerLinks(): Promise<BurnerLink[]> {
  const answer = await relayRequest<{ tokens?: BurnerLink[] } | null>('GET', '/api/v1/burner', undefined, true);
  return Array.isArray(answer?.tokens) ? answer.tokens : [];
}

export function deleteBurnerLink(token: string): Promise<unknown> {
  return relayRequest('DELETE', `/api/v1/burner/${pathSegment(token)}`, undefined, true);
}

export function getPublicBurnerLink(token: string): Promise<{ owner_pubkey_hex: string; label: string | null }> {
  return relayRequest('GET', `/api/v1/burner/public/${pathSegment(token)}`);
}

export function sendToBurnerLink(
  token: string,
  args: { ephemeralPubkeyHex: string; blobB64: string; senderLabel?: string | null },
): Promise<unknown> {
  return relayRequest('POST', `/api/v1/burner/public/${pathSegment(token)}/send`, {
    ephemeral_pubkey_hex: args.ephemeralPubkeyHex,
    blob_b64: args.blobB64,
    sender_label: trimmedOrNull(args.senderLabel),
  });
}
