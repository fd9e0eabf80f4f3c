import { IconClose } from '../shared/icons';
import { S } from './strings';

export interface SelectionBarProps {
  count: number;
  allOutgoing: boolean;
  onCancel: () => void;
  onDeleteMine: () => void;
  onDeleteAll: () => void;
}

/** Replaces the chat header while messages are being selected. */
export function SelectionBar({ count, allOutgoing, onCancel, onDeleteMine, onDeleteAll }: Readonly<SelectionBarProps>) {
  return (
    <header class="dt-chat-header cs-selection-bar">
      <button type="button" class="lin-icon-btn" aria-label={S.cancel} title={S.cancel} onClick={onCancel}>
        <IconClose />
      </button>
      <span class="cs-selection-count">
        {count}
        {S.selectedSuffix}
      </span>
      <button type="button" class="cs-sel-btn" disabled={count === 0} onClick={onDeleteMine}>
        {S.selMine}
      </button>
      {allOutgoing && (
        <button type="button" class="cs-sel-btn cs-sel-danger" onClick={onDeleteAll}>
          {S.selAll}
        </button>
      )}
    </header>
  );
}
