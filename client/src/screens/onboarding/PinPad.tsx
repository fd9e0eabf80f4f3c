import { useEffect, useRef } from 'preact/hooks';
import { sanitizePinInput } from '../../lib/pinLock';

// Six dots fed by an invisible numeric field that keeps the focus.

const REFOCUS_MS = 50;

function hasTouch(): boolean {
  return 'ontouchstart' in window || (navigator.maxTouchPoints ?? 0) > 0;
}

export function PinPad({
  value,
  onChange,
  disabled = false,
}: Readonly<{ value: string; onChange: (pin: string) => void; disabled?: boolean }>) {
  const field = useRef<HTMLInputElement>(null);
  const mounted = useRef(true);

  useEffect(() => {
    mounted.current = true;
    if (!disabled) field.current?.focus();
    return () => {
      mounted.current = false;
    };
  }, [disabled]);

  const focus = () => {
    if (!disabled) field.current?.focus();
  };

  return (
    <div class="pin-pad">
      <div class="pin-dots" onClick={focus} aria-hidden="true">
        {Array.from({ length: 6 }, (_, i) => (
          <span key={i} class={i < value.length ? 'pin-dot on' : 'pin-dot'} />
        ))}
      </div>
      <input
        ref={field}
        class="pin-field"
        type="password"
        inputMode="numeric"
        pattern="[0-9]*"
        autocomplete="off"
        aria-label="PIN"
        disabled={disabled}
        value={value}
        onInput={(event) => {
          const input = event.target as HTMLInputElement;
          const next = sanitizePinInput(input.value);
          input.value = next;
          onChange(next);
        }}
        onBlur={() => {
          setTimeout(() => {
            if (mounted.current) focus();
          }, REFOCUS_MS);
        }}
      />
      <button type="button" class="pin-hint" onClick={focus}>
        {hasTouch() ? "Натисніть тут якщо клавіатура не з'явилась" : '⌨ Введіть 6 цифр із клавіатури'}
      </button>
    </div>
  );
}
