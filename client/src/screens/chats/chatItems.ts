// The rows of the chat list, rebuilt from the stores on every refresh.
import { isBlocked, isInContacts } from '../../lib/contacts';
import type { Conversation } from '../../lib/conversations';
import { listConversations } from '../../lib/conversations';
import { displayName } from '../../lib/displayName';
import type { Message } from '../../lib/message';
import { dmMuteKey, groupMuteKey } from '../../lib/muted';

/** The little the list needs of a group record. */
export interface GroupSummary {
  group_id: string;
  name?: string | null;
  updated_at?: number;
  messages?: Array<Pick<Message, 'direction' | 'ts' | 'text' | 'image' | 'voice' | 'status' | 'ttl' | 'read_at'> & {
    sender_pubkey?: string;
    sender_username?: string | null;
  }>;
}

export type ChatItem =
  | {
      kind: 'dm';
      id: string;
      title: string;
      pubkey: string;
      username: string | null;
      last: Message | null;
      unread: number;
      ts: number;
      category: 'chat' | 'request';
      raw: Conversation;
      muteKey: string | null;
    }
  | {
      kind: 'group';
      id: string;
      title: string;
      last: NonNullable<GroupSummary['messages']>[number] | null;
      unread: number;
      ts: number;
      category: 'chat';
      raw: GroupSummary;
      muteKey: string | null;
    };

function lastOf<T>(list: T[] | undefined): T | null {
  return list && list.length ? list[list.length - 1] : null;
}

/** Direct conversations (minus blocked peers) and groups, newest activity first. */
export function buildChatItems(contactsOnly: boolean, groups: GroupSummary[] = []): ChatItem[] {
  const items: ChatItem[] = [];
  for (const conv of listConversations()) {
    const peer = conv.peer_pubkey;
    if (isBlocked(peer)) continue;
    const messages = Array.isArray(conv.messages) ? conv.messages : [];
    const hasOutgoing = messages.some((m) => m.direction === 'out');
    const category = isInContacts(peer) || (hasOutgoing && !contactsOnly) ? 'chat' : 'request';
    const last = lastOf(messages);
    items.push({
      kind: 'dm',
      id: peer,
      title: '@' + displayName(conv.peer_username, peer),
      pubkey: peer,
      username: conv.peer_username ?? null,
      last,
      unread: messages.filter((m) => m.direction === 'in' && !m.read_at).length,
      ts: conv.updated_at || last?.ts || 0,
      category,
      raw: conv,
      muteKey: dmMuteKey(conv.peer_username),
    });
  }
  for (const group of groups) {
    const last = lastOf(group.messages);
    items.push({
      kind: 'group',
      id: group.group_id,
      title: group.name || 'Група без назви',
      last,
      unread: (group.messages ?? []).filter((m) => m.direction === 'in' && !m.read_at).length,
      ts: group.updated_at || last?.ts || 0,
      category: 'chat',
      raw: group,
      muteKey: groupMuteKey(group.group_id),
    });
  }
  // Array.prototype.sort is stable, so equal times keep the order above.
  return items.sort((a, b) => b.ts - a.ts);
}
