import { useEffect, useRef, useState } from 'preact/hooks';
import { attemptUnlock } from '../../lib/pinLock';
import { getLockoutStatus, wrongPinMessage } from '../../lib/pinLockout';
import { EmergencyButton } from './EmergencyButton';
import { PinPad } from './PinPad';

// The PIN entry at start-up, with the wrong-PIN lockout countdown.

const DRAW_SIXTH_DOT_MS = 100;

function lockedText(seconds: number): string {
  return wrongPinMessage({ locked: true, until: 0, remaining_s: seconds });
}

export function PinUnlockScreen({
  onUnlocked,
  onForgotPin,
}: Readonly<{ onUnlocked: (seed: Uint8Array) => void; onForgotPin: () => void }>) {
  const [pin, setPin] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [remaining, setRemaining] = useState(() => {
    const status = getLockoutStatus();
    return status.locked ? status.remaining_s : 0;
  });
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  // The countdown of a lockout, one second at a time.
  useEffect(() => {
    if (remaining <= 0) return;
    const tick = setTimeout(() => {
      const next = remaining - 1;
      setRemaining(next);
      setError(next > 0 ? lockedText(next) : null);
    }, 1000);
    return () => clearTimeout(tick);
  }, [remaining]);

  const unlock = async (entered: string) => {
    setBusy(true);
    try {
      const result = await attemptUnlock(entered);
      switch (result.kind) {
        case 'unlocked':
          onUnlocked(result.seed);
          return;
        case 'duress':
          // The page is being replaced; show nothing.
          return;
        case 'locked':
          setRemaining(result.status.locked ? result.status.remaining_s : 0);
          setError(wrongPinMessage(result.status));
          break;
        case 'wrong':
          if (result.status.locked) setRemaining(result.status.remaining_s);
          setError(result.message);
          break;
        case 'no_identity':
          setError('Не можу знайти ідентичність у сховищі.');
          break;
      }
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : 'Помилка');
    }
    setPin('');
    setBusy(false);
  };

  const onChange = (next: string) => {
    setPin(next);
    if (next.length === 6) {
      if (timer.current) clearTimeout(timer.current);
      timer.current = setTimeout(() => void unlock(next), DRAW_SIXTH_DOT_MS);
    }
  };

  const locked = remaining > 0;
  return (
    <div class="ob-screen pin-screen" data-screen="pin-unlock">
      <div class="pin-head">
        <h1 class="ob-title">Введіть PIN</h1>
        <p class="ob-subtitle">6 цифр щоб розблокувати акаунт</p>
      </div>
      <PinPad value={pin} onChange={onChange} disabled={busy || locked} />
      <div class="pin-error" role="alert">
        {locked ? lockedText(remaining) : (error ?? '')}
      </div>
      {locked && (
        <div class="pin-countdown" data-testid="lockout-countdown">
          {remaining}
        </div>
      )}
      <div class="pin-foot">
        <EmergencyButton onConfirmed={onForgotPin} />
      </div>
    </div>
  );
}
