import { useEffect, useRef } from 'preact/hooks';

export const LONG_PRESS_MS = 500;

/** Gives a short vibration where the platform supports it. */
export function haptic(ms: number): void {
  try {
    navigator.vibrate?.(ms);
  } catch {
    // Not every platform vibrates.
  }
}

/**
 * Mouse or touch held for 500 ms fires `onLongPress`; release, leaving, touch
 * end or cancel stop it. `wasLongPress()` tells a click handler to ignore the
 * click that ends a long press.
 */
export function useLongPress(onLongPress: () => void, disabled = false) {
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const fired = useRef(false);
  const cancel = () => {
    if (timer.current !== null) clearTimeout(timer.current);
    timer.current = null;
  };
  const start = () => {
    if (disabled) return;
    cancel();
    fired.current = false;
    timer.current = setTimeout(() => {
      timer.current = null;
      fired.current = true;
      onLongPress();
    }, LONG_PRESS_MS);
  };
  useEffect(() => cancel, []);
  return {
    handlers: {
      onMouseDown: (e: MouseEvent) => {
        if (e.button === 0) start();
      },
      onMouseUp: cancel,
      onMouseLeave: cancel,
      onTouchStart: start,
      onTouchEnd: cancel,
      onTouchCancel: cancel,
    },
    wasLongPress: () => {
      const was = fired.current;
      fired.current = false;
      return was;
    },
  };
}
