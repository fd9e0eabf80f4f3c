import { listConversations } from '../lib/conversations';

// What the command palette offers: direct chats that hold messages, then groups.

export type PaletteItem = {
  kind: 'dm' | 'group';
  id: string;
  label: string;
  username: string | null;
  pubkey: string;
};

export const EMPTY_QUERY_LIMIT = 8;

export function paletteCandidates(groups: ReadonlyArray<{ group_id: string; name?: string | null }> = []): PaletteItem[] {
  const items: PaletteItem[] = [];
  for (const conv of listConversations()) {
    if (!Array.isArray(conv.messages) || conv.messages.length === 0) continue;
    const username = conv.peer_username || null;
    items.push({
      kind: 'dm',
      id: conv.peer_pubkey,
      label: username ? '@' + username : conv.peer_pubkey.slice(0, 10) + '…',
      username,
      pubkey: conv.peer_pubkey,
    });
  }
  for (const group of groups) {
    items.push({ kind: 'group', id: group.group_id, label: group.name || 'Група', username: null, pubkey: '' });
  }
  return items;
}

export function filterPalette(items: readonly PaletteItem[], query: string): PaletteItem[] {
  const needle = query.trim().toLowerCase();
  if (needle === '') return items.slice(0, EMPTY_QUERY_LIMIT);
  return items.filter((item) => item.label.toLowerCase().includes(needle));
}

export function paletteRoute(item: PaletteItem): string {
  return item.kind === 'dm' ? 'chat/' + item.id : 'group/' + item.id;
}
