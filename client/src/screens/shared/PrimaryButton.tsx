import type { ComponentChildren } from 'preact';
import './shared.css';

export type ButtonLook = 'accent' | 'neutral' | 'danger' | 'success';

export interface PrimaryButtonProps {
  onClick: () => void;
  look?: ButtonLook;
  disabled?: boolean;
  icon?: ComponentChildren;
  children: ComponentChildren;
}

/** The full-width action button. */
export function PrimaryButton({ onClick, look = 'accent', disabled, icon, children }: Readonly<PrimaryButtonProps>) {
  return (
    <button type="button" class={`lin-primary-btn sh-look-${look}`} disabled={disabled} onClick={onClick}>
      {icon && <span class="sh-btn-icon">{icon}</span>}
      {children}
    </button>
  );
}
