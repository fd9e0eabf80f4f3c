import { Avatar } from '../shared/Avatar';
import { useLongPress, haptic } from '../shared/useLongPress';
import { displayName } from '../../lib/displayName';
import type { ChatItem } from './chatItems';
import { badgeCount, messagePreview, relativeTime, shortDuration } from '../shared/format';
import { S } from './strings';

export interface ChatRowProps {
  item: ChatItem;
  active: boolean;
  muted: boolean;
  onOpen: (item: ChatItem) => void;
  onLongPress: (item: ChatItem) => void;
}

function previewPrefix(item: ChatItem): string {
  const last = item.last;
  if (!last) return '';
  if (last.direction === 'out') return S.you;
  if (item.kind === 'group' && last.direction === 'in') {
    const sender = last as { sender_username?: string | null; sender_pubkey?: string };
    return displayName(sender.sender_username, sender.sender_pubkey) + ': ';
  }
  return '';
}

export function ChatRow({ item, active, muted, onOpen, onLongPress }: Readonly<ChatRowProps>) {
  const press = useLongPress(() => {
    haptic(15);
    onLongPress(item);
  });
  const cls = ['lin-chat-row', active ? 'dt-active' : ''].filter(Boolean).join(' ');
  const last = item.last;
  return (
    <div
      class={cls}
      role="button"
      tabIndex={0}
      data-chat-id={item.id}
      onClick={() => {
        if (!press.wasLongPress()) onOpen(item);
      }}
      onKeyDown={(e) => {
        if (e.key === 'Enter') onOpen(item);
      }}
      onContextMenu={(e) => e.preventDefault()}
      {...press.handlers}
    >
      {item.kind === 'group' ? (
        <Avatar size={40} group />
      ) : (
        <Avatar size={40} pubkey={item.pubkey} username={item.username} />
      )}
      <div class="cl-row-body">
        <div class="cl-row-top">
          <span class="cl-row-title">{item.title}</span>
          {muted && (
            <span class="cl-row-muted" title={S.muted}>
              🔕
            </span>
          )}
          <span class="cl-row-time">{relativeTime(last?.ts)}</span>
        </div>
        <div class="cl-row-bottom">
          <span class="cl-row-preview">
            {previewPrefix(item)}
            {messagePreview(last)}
          </span>
          {last?.ttl ? <span class="cl-row-ttl">⏱ {shortDuration(last.ttl)}</span> : null}
          {item.unread > 0 && (
            <span class={`cl-badge${muted ? ' cl-badge-muted' : ''}`}>{badgeCount(item.unread)}</span>
          )}
        </div>
      </div>
    </div>
  );
}
