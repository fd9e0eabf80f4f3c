import { useEffect, useRef, useState } from 'preact/hooks';
import { claimErrorText, claimUsername, isValidUsername, normalizeUsernameInput } from '../../lib/auth';
import { updateProfileUsername } from '../../lib/profile';
import type { Navigate } from './types';

// Choosing a username, so others can find the account by name.

export function ClaimScreen({ navigate }: Readonly<{ navigate: Navigate }>) {
  const [name, setName] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const field = useRef<HTMLInputElement>(null);
  const valid = isValidUsername(name);

  useEffect(() => field.current?.focus(), []);

  const claim = async () => {
    if (!valid || busy) return;
    setBusy(true);
    setError(null);
    try {
      const claimed = await claimUsername(name);
      updateProfileUsername(claimed);
      navigate('chats');
    } catch (err) {
      setError(claimErrorText(err));
      setBusy(false);
    }
  };

  return (
    <div class="ob-screen" data-screen="claim">
      <div class="ob-top">
        <div>
          <h1 class="ob-title">Виберіть юзернейм</h1>
          <p class="ob-subtitle">Щоб вас можна було знайти за іменем</p>
        </div>
      </div>
      <div class="ob-body">
        <div class="lin-card ob-card-text">
          Юзернейм опційний. Якщо пропустите — отримаєте анонімний акаунт. Він буде доступний тільки за лінком чи QR.
        </div>
        <span class="lin-label">ЮЗЕРНЕЙМ</span>
        <div class={error ? 'ob-at-field lin-input-error' : 'ob-at-field'}>
          <span class="ob-at">@</span>
          <input
            ref={field}
            placeholder="ваше_імʼя"
            autocapitalize="off"
            autocomplete="off"
            spellcheck={false}
            value={name}
            onInput={(event) => {
              const input = event.target as HTMLInputElement;
              const next = normalizeUsernameInput(input.value);
              input.value = next;
              setName(next);
            }}
            onKeyDown={(event) => {
              if (event.key === 'Enter') void claim();
            }}
          />
          {name !== '' && (valid ? <span class="ob-mark-ok">✓</span> : <span class="ob-mark-bad">✕</span>)}
        </div>
        <div class="lin-hint">3–20 символів. Тільки маленькі літери, цифри і _</div>
        {error && <div class="lin-error">{error}</div>}
      </div>
      <div class="ob-foot">
        <button type="button" class="lin-btn lin-btn-light" disabled={!valid || busy} onClick={claim}>
          {busy ? 'Зайняти...' : 'Зайняти юзернейм'}
        </button>
        <button type="button" class="lin-link" onClick={() => navigate('chats')}>
          Пропустити — залишусь анонімним
        </button>
      </div>
    </div>
  );
}
