import { useEffect, useState } from 'preact/hooks';
import { generateIdentity, type Identity } from '../../lib/crypto';
import { CloseButton } from './CloseButton';
import type { Navigate, PendingIdentity } from './types';

// A new account in two steps: what the 24 words are, then the words themselves.

const COPIED_MS = 2000;

const CARDS = [
  {
    title: '24 секретні слова',
    text: 'Це єдиний спосіб відновити акаунт. Сервер не знає вашого паролю — тільки ви. Без слів — без доступу.',
  },
  {
    title: 'Запишіть на папір',
    text: 'Не фотографуйте, не зберігайте в хмарі. Папір у безпечному місці — найнадійніший спосіб.',
  },
  {
    title: 'Ніхто не побачить',
    text: 'Слова генеруються прямо у вашому браузері. Не передаються нікому — навіть нам.',
  },
];

function twoDigits(n: number): string {
  return String(n).padStart(2, '0');
}

export function CreateScreen({
  navigate,
  onSeedReady,
}: Readonly<{ navigate: Navigate; onSeedReady: (identity: PendingIdentity) => void }>) {
  const [identity, setIdentity] = useState<Identity | null>(null);
  const [copied, setCopied] = useState(false);
  const [confirmed, setConfirmed] = useState(false);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    if (!copied) return;
    const timer = setTimeout(() => setCopied(false), COPIED_MS);
    return () => clearTimeout(timer);
  }, [copied]);

  const generate = () => {
    try {
      setIdentity(generateIdentity());
      setError(null);
    } catch (err) {
      setError(err instanceof Error && err.message ? err.message : 'Помилка');
    }
  };

  const copy = async () => {
    if (!identity) return;
    try {
      await navigator.clipboard.writeText(identity.mnemonic);
      setCopied(true);
    } catch (err) {
      console.warn('clipboard write failed:', err);
    }
  };

  // Closing discards the generated identity; nothing has been stored.
  const close = () => navigate('welcome');

  if (!identity) {
    return (
      <div class="ob-screen" data-screen="create">
        <div class="ob-top">
          <div>
            <div class="ob-step">Крок 1 з 2</div>
            <h1 class="ob-title">Створити акаунт</h1>
          </div>
          <CloseButton onClose={close} />
        </div>
        <div class="ob-body">
          {CARDS.map((card) => (
            <div class="lin-card" key={card.title}>
              <div class="ob-card-title">{card.title}</div>
              <div class="ob-card-text">{card.text}</div>
            </div>
          ))}
          {error && <div class="lin-error">{error}</div>}
        </div>
        <div class="ob-foot">
          <button type="button" class="lin-btn lin-btn-light" onClick={generate}>
            Згенерувати 24 слова
          </button>
        </div>
      </div>
    );
  }

  const words = identity.mnemonic.split(' ');
  return (
    <div class="ob-screen" data-screen="create-show">
      <div class="ob-top">
        <div>
          <div class="ob-step">Крок 2 з 2</div>
          <h1 class="ob-title">Ваш ключ відновлення</h1>
        </div>
        <CloseButton onClose={close} />
      </div>
      <div class="ob-body">
        <p class="ob-subtitle">Запишіть ці слова у точному порядку. Без них відновити доступ неможливо.</p>
        <ol class="ob-words" style={{ gridTemplateRows: `repeat(${Math.ceil(words.length / 2)}, auto)`, gridAutoFlow: 'column', listStyle: 'none', padding: 0, margin: 0 }}>
          {words.map((word, i) => (
            <li class="ob-word" key={i} data-word-index={i + 1}>
              <span class="ob-word-num">{twoDigits(i + 1)}</span>
              <span class="ob-word-text">{word}</span>
            </li>
          ))}
        </ol>
        <button type="button" class={copied ? 'lin-btn lin-btn-dark ob-copied' : 'lin-btn lin-btn-dark'} onClick={copy}>
          {copied ? '✓ Скопійовано в буфер' : 'Копіювати всі 24 слова'}
        </button>
        <div
          class="ob-check"
          role="checkbox"
          aria-checked={confirmed}
          tabIndex={0}
          onClick={() => setConfirmed(!confirmed)}
          onKeyDown={(event) => {
            if (event.key === ' ' || event.key === 'Enter') {
              event.preventDefault();
              setConfirmed(!confirmed);
            }
          }}
        >
          <span class={confirmed ? 'ob-checkbox on' : 'ob-checkbox'}>{confirmed ? '✓' : ''}</span>
          <span>Я записав 24 слова у безпечному місці</span>
        </div>
      </div>
      <div class="ob-foot">
        <button
          type="button"
          class="lin-btn lin-btn-light"
          disabled={!confirmed}
          onClick={() =>
            onSeedReady({ seed: identity.seed, pubkeyHex: identity.pubkeyHex, mnemonic: identity.mnemonic })
          }
        >
          Продовжити
        </button>
      </div>
    </div>
  );
}
