// Typed calls for the relay's group endpoints (all authenticated).
import { canonicalJson, sign } from './crypto';
import { relayRequest } from './relay';
import { pathSegment, type DirectEnvelope, type PostedEnvelope } from './relayApi';
import { unixNow } from './clock';

export const GROUP_DELETE_NEEDS_SEED = 'deleteGroupMessage requires seed for signing';

export type GroupMember = { pubkey_hex: string; username: string | null; is_admin: boolean };
export type GroupObject = {
  group_id: string;
  creator_pubkey_hex: string;
  is_channel: boolean;
  default_ttl_seconds: number;
  max_members: number;
  member_count: number;
  members: GroupMember[];
};

export function createGroup(args: { nameEncrypted: string; defaultTtlSeconds?: number }): Promise<GroupObject> {
  return relayRequest(
    'POST',
    '/api/v1/groups',
    {
      name_encrypted: args.nameEncrypted,
      is_channel: false,
      default_ttl_seconds: args.defaultTtlSeconds ?? 86400,
      anonymous_senders: false,
      expires_at: null,
      slug: null,
    },
    true,
  );
}

export function getGroup(groupId: string): Promise<GroupObject> {
  return relayRequest('GET', `/api/v1/groups/${groupId}`, undefined, true);
}

/**
 * Ends a group. With a seed the creator's signed "group_gone" statement goes
 * along in the query; without one no query is sent.
 */
export function deleteGroup(args: { groupId: string; seed?: Uint8Array | null }): Promise<unknown> {
  let query = '';
  if (args.seed) {
    const ts = unixNow();
    const signature = sign(args.seed, canonicalJson({ group_id: args.groupId, kind: 'group_gone', ts }));
    query = `?gone_signature_hex=${signature}&gone_ts=${ts}`;
  }
  return relayRequest('DELETE', `/api/v1/groups/${args.groupId}${query}`, undefined, true);
}

export function addGroupMember(groupId: string, pubkeyHex: string): Promise<unknown> {
  return relayRequest('POST', `/api/v1/groups/${groupId}/members`, { pubkey_hex: pubkeyHex }, true);
}

export function removeGroupMember(groupId: string, pubkeyHex: string): Promise<unknown> {
  return relayRequest('DELETE', `/api/v1/groups/${groupId}/members/${pubkeyHex}`, undefined, true);
}

export function postGroupEnvelope(groupId: string, envelope: DirectEnvelope): Promise<PostedEnvelope> {
  return relayRequest('POST', `/api/v1/groups/${groupId}/messages`, envelope, true);
}

/** Deletes a group message for all, signed with the "group_delete" statement. */
export async function deleteGroupMessage(args: {
  groupId: string;
  envelopeId: string;
  seed: Uint8Array | null | undefined;
}): Promise<unknown> {
  if (!args.seed) throw new Error(GROUP_DELETE_NEEDS_SEED);
  const ts = unixNow();
  const statement = { envelope_id: args.envelopeId, group_id: args.groupId, kind: 'group_delete', ts };
  const signature = sign(args.seed, canonicalJson(statement));
  return relayRequest(
    'POST',
    `/api/v1/groups/${args.groupId}/messages/${args.envelopeId}/delete`,
    { signature_hex: signature, ts },
    true,
  );
}

export function createGroupInvite(groupId: string): Promise<{ token: string }> {
  return relayRequest('POST', `/api/v1/groups/${groupId}/invites`, {}, true);
}

export function joinGroup(token: string): Promise<{ group_id: string; member_count: number }> {
  return relayRequest('POST', `/api/v1/groups/join?token=${pathSegment(token)}`, undefined, true);
}
