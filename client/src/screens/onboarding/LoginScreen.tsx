import { useState } from 'preact/hooks';
import { identityFromMnemonic } from '../../lib/crypto';
import { CloseButton } from './CloseButton';
import type { Navigate, PendingIdentity } from './types';

// Bringing an existing account back from its 24 words.

const WORDS = 24;

/** Number of whitespace-separated words of the trimmed text. */
export function countWords(text: string): number {
  const trimmed = text.trim();
  return trimmed === '' ? 0 : trimmed.split(/\s+/).length;
}

function counterClass(count: number): string {
  if (count === WORDS) return 'ob-counter ok';
  return count > WORDS ? 'ob-counter bad' : 'ob-counter grey';
}

export function LoginScreen({
  navigate,
  onSeedReady,
}: Readonly<{ navigate: Navigate; onSeedReady: (identity: PendingIdentity) => void }>) {
  const [text, setText] = useState('');
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const count = countWords(text);

  const submit = async () => {
    if (count !== WORDS) {
      setError('Потрібно рівно 24 слова, зараз ' + count);
      return;
    }
    setBusy(true);
    // Let the button show that we are working before the check runs.
    await new Promise((resolve) => setTimeout(resolve, 0));
    try {
      const identity = identityFromMnemonic(text);
      onSeedReady({ seed: identity.seed, pubkeyHex: identity.pubkeyHex, mnemonic: identity.mnemonic });
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : 'Не вдалось розпізнати фразу');
      setBusy(false);
    }
  };

  return (
    <div class="ob-screen" data-screen="login">
      <div class="ob-top">
        <div>
          <h1 class="ob-title">Увійти в акаунт</h1>
          <p class="ob-subtitle">Введіть свої 24 слова</p>
        </div>
        <CloseButton onClose={() => navigate('welcome')} />
      </div>
      <div class="ob-body">
        <div class="ob-row">
          <span class="lin-label">24 СЛОВА</span>
          <span class={counterClass(count)} data-testid="word-counter">
            {count} / 24
          </span>
        </div>
        <textarea
          class="lin-input ob-textarea"
          placeholder="word1 word2 word3 ..."
          spellcheck={false}
          autocapitalize="off"
          autocomplete="off"
          autocorrect="off"
          value={text}
          onInput={(event) => {
            setText((event.target as HTMLTextAreaElement).value);
            setError(null);
          }}
        />
        <div class="lin-hint">Вставте всі 24 слова через пробіл. Регістр не має значення.</div>
        {error && <div class="lin-error">{error}</div>}
      </div>
      <div class="ob-foot">
        <button type="button" class="lin-btn lin-btn-light" disabled={count !== WORDS || busy} onClick={submit}>
          {busy ? 'Перевіряємо...' : 'Увійти'}
        </button>
      </div>
    </div>
  );
}
