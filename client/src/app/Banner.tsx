import { useEffect, useState } from 'preact/hooks';
import { INBOX_STATE_EVENT, readInboxState } from './inboxState';

// A thin bar at the top of the window while the live channel is not open.

const LOOKS: Record<string, { text: string; background: string; color: string }> = {
  connecting: { text: 'З’єднання…', background: '#1E1E27', color: '#8E8E99' },
  closed: { text: 'З’єднання втрачено, відновлюємо…', background: '#2A1F1A', color: '#FFA94D' },
  error: { text: 'Немає з’єднання, повторюємо…', background: '#2A1A1E', color: '#FF6B7A' },
};

export function bannerLook(state: string) {
  return LOOKS[state] ?? LOOKS.connecting;
}

/** The banner state: "open" until the channel reports otherwise. */
export function useBannerState(): string {
  const [state, setState] = useState(readInboxState);
  useEffect(() => {
    const listener = (event: Event) => setState(String((event as CustomEvent).detail ?? 'connecting'));
    window.addEventListener(INBOX_STATE_EVENT, listener);
    // A change between the first render and this effect would otherwise be missed.
    setState(readInboxState());
    return () => window.removeEventListener(INBOX_STATE_EVENT, listener);
  }, []);
  return state;
}

export function Banner({ state }: Readonly<{ state: string }>) {
  if (state === 'open') return null;
  const look = bannerLook(state);
  return (
    <div class="conn-banner" role="status" style={{ background: look.background, color: look.color }}>
      <span class="dot" />
      <span>{look.text}</span>
    </div>
  );
}
