import type { ChannelState } from '../lib/liveChannel';

// The live channel's last state, published for every screen that shows it.

export const INBOX_STATE_EVENT = 'sivra-inbox-state';
export const INBOX_STATE_PROPERTY = '__sivra_inbox_state';

type StateWindow = Window & { [INBOX_STATE_PROPERTY]?: string };

export function publishInboxState(state: ChannelState | string): void {
  (window as StateWindow)[INBOX_STATE_PROPERTY] = state;
  window.dispatchEvent(new CustomEvent(INBOX_STATE_EVENT, { detail: state }));
}

/** The published state; "open" until the channel has reported one. */
export function readInboxState(): string {
  return (window as StateWindow)[INBOX_STATE_PROPERTY] ?? 'open';
}
