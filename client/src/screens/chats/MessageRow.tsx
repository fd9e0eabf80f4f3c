import { memo } from 'preact/compat';
import type { Message } from '../../lib/message';
import { haptic, useLongPress } from '../shared/useLongPress';
import { clockTime, timeLeft } from '../shared/format';
import { S } from './strings';
import { VoicePlayer } from '../shared/VoicePlayer';

export interface MessageRowProps {
  message: Message;
  joinedPrev: boolean;
  joinedNext: boolean;
  myKey: string | null;
  selecting: boolean;
  selected: boolean;
  appear: boolean;
  hoverActions: boolean;
  onActions: (m: Message) => void;
  onToggle: (m: Message) => void;
  onImage: (m: Message) => void;
  onChip: (m: Message, emoji: string, mine: boolean) => void;
}

function statusMark(m: Message) {
  if (m.direction !== 'out') return null;
  if (m.status === 'sending') return <span class="cs-mark">· ...</span>;
  if (m.status === 'failed') return <span class="cs-mark cs-mark-failed">· ✗</span>;
  if (m.read_at) return <span class="cs-mark cs-mark-read">· ✓✓</span>;
  if (m.status === 'sent') return <span class="cs-mark">· ✓</span>;
  return null;
}

function BubbleContent({ m, onImage }: Readonly<{ m: Message; onImage: (m: Message) => void }>) {
  if (m.status === 'undecryptable') return <em class="cs-undecryptable">⚠ {m.error || S.undecryptable}</em>;
  if (m.voice) return <VoicePlayer voice={m.voice} />;
  if (m.image) {
    return (
      <>
        <img
          class="cs-image"
          src={`data:${m.image.mime};base64,${m.image.data_b64}`}
          alt=""
          onClick={(e) => {
            e.stopPropagation();
            onImage(m);
          }}
        />
        {m.text ? <div class="cs-caption">{m.text}</div> : null}
      </>
    );
  }
  return <span class="cs-text">{m.text}</span>;
}

function MessageRowView(props: Readonly<MessageRowProps>) {
  const { message: m, joinedPrev, joinedNext, myKey, selecting, selected, appear } = props;
  const press = useLongPress(() => {
    haptic(20);
    props.onActions(m);
  }, selecting);
  const out = m.direction === 'out';
  const side = out ? 'out' : 'in';
  const rowCls = [
    'msg-row',
    `cs-row-${side}`,
    joinedPrev ? 'cs-joined-prev' : '',
    joinedNext ? 'cs-joined-next' : '',
    appear ? 'msg-appear' : '',
    selecting ? (selected ? 'cs-selected' : 'cs-unselected') : '',
  ]
    .filter(Boolean)
    .join(' ');
  const reactions = Object.entries(m.reactions ?? {}).filter(([, who]) => Array.isArray(who) && who.length > 0);

  return (
    <div class={rowCls} data-msg-id={m.id}>
      <div class="cs-bubble-line">
        {props.hoverActions && !selecting && (
          <button
            type="button"
            class="msg-hover-btn"
            title={S.actions}
            aria-label={S.actions}
            onClick={(e) => {
              e.stopPropagation();
              props.onActions(m);
            }}
          >
            ⋯
          </button>
        )}
        <div
          class={`cs-bubble cs-bubble-${side}`}
          onClick={() => {
            if (press.wasLongPress()) return;
            if (selecting) props.onToggle(m);
          }}
          onContextMenu={(e) => {
            e.preventDefault();
            if (!selecting) props.onActions(m);
          }}
          {...press.handlers}
        >
          <BubbleContent m={m} onImage={props.onImage} />
        </div>
      </div>
      {reactions.length > 0 && (
        <div class="cs-chips">
          {reactions.map(([emoji, who]) => {
            const mine = myKey !== null && who.includes(myKey);
            return (
              <button
                type="button"
                key={emoji}
                class={`cs-chip${mine ? ' cs-chip-mine' : ''}`}
                onClick={() => props.onChip(m, emoji, mine)}
              >
                {emoji} {who.length}
              </button>
            );
          })}
        </div>
      )}
      {!joinedNext && (
        <div class="cs-footer">
          {m.ts ? clockTime(m.ts) : ''}
          {m.expires_at ? ` · ⏱ ${timeLeft(m.expires_at)}` : ''} {statusMark(m)}
        </div>
      )}
    </div>
  );
}

/** A row re-renders only when its message object or one of its flags changes. */
export const MessageRow = memo(MessageRowView);
