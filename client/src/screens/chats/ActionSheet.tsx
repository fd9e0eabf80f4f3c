import type { Message } from '../../lib/message';
import { REACTION_SET } from '../../lib/reactions';
import { Sheet, SheetButton } from '../shared/Sheet';
import { actionPreview } from '../shared/format';
import { S } from './strings';

export interface ActionSheetProps {
  message: Message;
  myReaction: string | null;
  onReact: (emoji: string, remove: boolean) => void;
  onSelect: () => void;
  onCopy: () => void;
  onDeleteLocal: () => void;
  onDeleteForAll: () => void;
  onClose: () => void;
}

export function ActionSheet(props: Readonly<ActionSheetProps>) {
  const { message: m, myReaction } = props;
  const canReact = !!m.envelope_id && m.status !== 'undecryptable';
  const out = m.direction === 'out';
  return (
    <Sheet onClose={props.onClose}>
      {canReact && (
        <div class="cs-react-row">
          {REACTION_SET.map((emoji) => (
            <button
              type="button"
              key={emoji}
              class={`cs-react-btn${myReaction === emoji ? ' cs-react-on' : ''}`}
              onClick={() => props.onReact(emoji, myReaction === emoji)}
            >
              {emoji}
            </button>
          ))}
        </div>
      )}
      <div class="cs-action-preview">
        <em>{actionPreview(m)}</em>
      </div>
      <SheetButton onClick={props.onSelect}>{S.choose}</SheetButton>
      {m.text ? <SheetButton onClick={props.onCopy}>{m.image ? S.copyCaption : S.copy}</SheetButton> : null}
      {out ? (
        <>
          <SheetButton onClick={props.onDeleteLocal}>{S.deleteForMe}</SheetButton>
          <SheetButton danger onClick={props.onDeleteForAll}>
            {S.deleteForAll}
          </SheetButton>
        </>
      ) : (
        <SheetButton danger onClick={props.onDeleteLocal}>
          {S.deleteForSelf}
        </SheetButton>
      )}
    </Sheet>
  );
}
