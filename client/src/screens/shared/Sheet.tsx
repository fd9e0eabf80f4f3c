import type { ComponentChildren } from 'preact';
import './shared.css';

export interface SheetProps {
  onClose: () => void;
  children: ComponentChildren;
  label?: string;
}

/** A bottom sheet over a dimmed backdrop; tapping outside closes it. */
export function Sheet({ onClose, children, label }: Readonly<SheetProps>) {
  return (
    <div class="sh-sheet-backdrop" onClick={onClose} role="presentation">
      <div
        class="sh-sheet"
        role="dialog"
        aria-label={label}
        onClick={(e) => e.stopPropagation()}
      >
        <div class="sh-sheet-grip" />
        {children}
      </div>
    </div>
  );
}

export interface SheetButtonProps {
  onClick: () => void;
  danger?: boolean;
  active?: boolean;
  disabled?: boolean;
  children: ComponentChildren;
}

export function SheetButton({ onClick, danger, active, disabled, children }: Readonly<SheetButtonProps>) {
  const cls = ['sh-sheet-btn', danger ? 'sh-danger' : '', active ? 'sh-active' : ''].filter(Boolean).join(' ');
  return (
    <button type="button" class={cls} onClick={onClick} disabled={disabled}>
      {children}
    </button>
  );
}
