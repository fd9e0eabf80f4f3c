import type { ComponentChildren } from 'preact';
import { IconBack, IconClose } from './icons';
import { navigate } from './navigate';
import './shared.css';

export interface ScreenHeaderProps {
  title: string;
  subtitle?: string;
  /** Route of the round back arrow on the left ("Назад"). */
  backTo?: string;
  /** Route of the round close button on the right ("Закрити"). */
  closeTo?: string;
  right?: ComponentChildren;
}

/** The header of a plain screen: title, optional subtitle, back or close control. */
export function ScreenHeader({ title, subtitle, backTo, closeTo, right }: Readonly<ScreenHeaderProps>) {
  return (
    <header class="sh-screen-header">
      {backTo !== undefined && (
        <button type="button" class="lin-icon-btn" aria-label="Назад" title="Назад" onClick={() => navigate(backTo)}>
          <IconBack />
        </button>
      )}
      <div class="sh-screen-title-box">
        <h1 class="sh-screen-title">{title}</h1>
        {subtitle && <div class="sh-screen-subtitle">{subtitle}</div>}
      </div>
      {right}
      {closeTo !== undefined && (
        <button type="button" class="lin-icon-btn" aria-label="Закрити" title="Закрити" onClick={() => navigate(closeTo)}>
          <IconClose />
        </button>
      )}
    </header>
  );
}
