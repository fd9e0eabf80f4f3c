import { useEffect, useRef, useState } from 'preact/hooks';
import { bytesToHex, hexToBytes } from '../../lib/encoding';
import { loadIdentity, saveIdentityPlain } from '../../lib/identityStore';
import { setUpPin } from '../../lib/pinLock';
import { markUnlocked } from '../../lib/pinSession';
import { CloseButton } from './CloseButton';
import { PinPad } from './PinPad';
import type { Navigate, PendingIdentity } from './types';

// Choosing a 6-digit PIN: typed twice, then the seed is stored under it.

const NEXT_PHASE_MS = 150;

type Phase = 'enter' | 'confirm';

export function PinSetupScreen({
  mode,
  identity,
  navigate,
  onDone,
}: Readonly<{
  mode: 'onboarding' | 'existing';
  identity: PendingIdentity | null;
  navigate: Navigate;
  onDone: (seed: Uint8Array) => void;
}>) {
  const [phase, setPhase] = useState<Phase>('enter');
  const [first, setFirst] = useState('');
  const [second, setSecond] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => () => {
    if (timer.current) clearTimeout(timer.current);
  }, []);

  const later = (action: () => void) => {
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(action, NEXT_PHASE_MS);
  };

  /** The identity to protect: the pending one, or the stored plain record. */
  const target = (): PendingIdentity | { seed: Uint8Array; pubkeyHex: string; mnemonic: string | null } | null => {
    if (mode === 'onboarding') return identity;
    const stored = loadIdentity();
    if (!stored || stored.encrypted) return null;
    return { seed: hexToBytes(stored.seed_hex), pubkeyHex: stored.pubkey_hex, mnemonic: stored.mnemonic ?? null };
  };

  const submit = async (confirmation: string) => {
    if (confirmation !== first) {
      setError('PIN не співпадають');
      setSecond('');
      return;
    }
    const who = target();
    if (!who) {
      setError('Не можу знайти ідентичність у сховищі.');
      return;
    }
    setBusy(true);
    try {
      await setUpPin({ seed: who.seed, pubkeyHex: who.pubkeyHex, mnemonic: who.mnemonic, pin: first });
      onDone(who.seed);
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : 'Помилка');
      setBusy(false);
    }
  };

  const onChange = (pin: string) => {
    setError(null);
    if (phase === 'enter') {
      setFirst(pin);
      if (pin.length === 6) later(() => setPhase('confirm'));
    } else {
      setSecond(pin);
      if (pin.length === 6) later(() => void submit(pin));
    }
  };

  const skip = () => {
    if (!identity) return;
    const stored = saveIdentityPlain({
      seedHex: bytesToHex(identity.seed),
      pubkeyHex: identity.pubkeyHex,
      mnemonic: identity.mnemonic,
    });
    if (!stored) {
      setError('Помилка');
      return;
    }
    markUnlocked(identity.seed);
    onDone(identity.seed);
  };

  return (
    <div class="ob-screen pin-screen" data-screen={mode === 'existing' ? 'pin-setup-existing' : 'pin-setup'}>
      {mode === 'existing' && (
        <div class="ob-top" style={{ width: '100%', justifyContent: 'flex-end', marginBottom: 0 }}>
          <CloseButton onClose={() => navigate('settings')} />
        </div>
      )}
      <div class="pin-head">
        <h1 class="ob-title">{phase === 'enter' ? 'Створіть PIN' : 'Повторіть PIN'}</h1>
        <p class="ob-subtitle">{phase === 'enter' ? '6 цифр для захисту акаунта' : 'Введіть той самий PIN ще раз'}</p>
      </div>
      <PinPad key={phase} value={phase === 'enter' ? first : second} onChange={onChange} disabled={busy} />
      <div class="pin-error" role="alert">
        {error ?? ''}
      </div>
      {mode === 'onboarding' && phase === 'enter' && (
        <div class="pin-foot">
          <button type="button" class="lin-link" onClick={skip} disabled={busy}>
            Пропустити — захищу пізніше
          </button>
        </div>
      )}
    </div>
  );
}
