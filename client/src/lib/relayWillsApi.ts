// Typed calls for digital wills (all authenticated; ids are relay-issued).
import { relayRequest } from './relay';

export type WillRecipient = { recipient_pubkey_hex: string; delivered_at: number | null };
export type WillRecord = {
  dms_id: string;
  status: 'armed' | 'triggered' | 'cancelled';
  label: string | null;
  trigger_seconds: number;
  fires_at: number;
  last_check_in_at: number;
  created_at: number;
  triggered_at: number | null;
  cancelled_at: number | null;
  recipients: WillRecipient[];
};

export function createWill(args: {
  triggerSeconds: number;
  payloadEncrypted: string;
  recipientPubkeysHex: string[];
  label?: string | null;
}): Promise<unknown> {
  return relayRequest(
    'POST',
    '/api/v1/dms',
    {
      trigger_seconds: args.triggerSeconds,
      payload_encrypted: args.payloadEncrypted,
      recipient_pubkeys_hex: args.recipientPubkeysHex,
      label: args.label ?? null,
    },
    true,
  );
}

export function listWills(): Promise<WillRecord[]> {
  return relayRequest('GET', '/api/v1/dms', undefined, true);
}

export function getWill(dmsId: string): Promise<WillRecord> {
  return relayRequest('GET', `/api/v1/dms/${dmsId}`, undefined, true);
}

export function checkInWill(dmsId: string): Promise<unknown> {
  return relayRequest('POST', `/api/v1/dms/${dmsId}/check-in`, undefined, true);
}

export function deleteWill(dmsId: string): Promise<unknown> {
  return relayRequest('DELETE', `/api/v1/dms/${dmsId}`, undefined, true);
}
