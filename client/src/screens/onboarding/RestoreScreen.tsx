import { useState } from 'preact/hooks';
import { fetchOwnAccount, logIn } from '../../lib/auth';
import { bytesToHex, publicKeyFromSeed } from '../../lib/crypto';
import { saveIdentityPlain } from '../../lib/identityStore';
import { saveSession } from '../../lib/loginRecord';
import { markUnlocked } from '../../lib/pinSession';
import { saveProfile } from '../../lib/profile';
import { getBackupByUsername } from '../../lib/relayApi';
import { currentRelayBase } from '../../lib/relayConfig';
import { errorStatus } from '../../lib/relayError';
import { decryptWithSecretAsync } from '../../lib/secretBlobAsync';
import { CloseButton } from './CloseButton';
import type { Navigate } from './types';

// Restoring an account from the passphrase backup the relay keeps under a username.

type Found = { username: string; blob: string; pubkeyHex: string };

/** What the username field keeps of typed text: no leading "@", lower case. */
export function normalizeRestoreUsername(typed: string): string {
  return typed.replace(/^@/, '').toLowerCase();
}

export function RestoreScreen({ navigate }: Readonly<{ navigate: Navigate }>) {
  const [username, setUsername] = useState('');
  const [passphrase, setPassphrase] = useState('');
  const [found, setFound] = useState<Found | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);

  const search = async () => {
    const name = username.trim();
    if (!name || busy) return;
    setBusy(true);
    setError(null);
    try {
      const answer = await getBackupByUsername(name);
      setFound({ username: name, blob: answer.encrypted_seed_b64, pubkeyHex: answer.pubkey_hex });
    } catch (err) {
      if (errorStatus(err) === 404) setError('Юзернейм не знайдено або в нього немає бекапу');
      else setError(err instanceof Error && err.message ? err.message : 'Помилка');
    } finally {
      setBusy(false);
    }
  };

  const restore = async () => {
    if (!found || !passphrase || busy) return;
    setBusy(true);
    setError(null);
    try {
      const seed = await decryptWithSecretAsync(found.blob, passphrase);
      const pubkeyHex = bytesToHex(publicKeyFromSeed(seed));
      if (pubkeyHex !== found.pubkeyHex) throw new Error('backup key mismatch');
      if (!saveIdentityPlain({ seedHex: bytesToHex(seed), pubkeyHex, mnemonic: null })) {
        throw new Error('identity save failed');
      }
      const session = await logIn(seed, found.pubkeyHex);
      saveSession({ pubkeyHex: session.pubkey_hex, expiresAt: session.expires_at, relayUrl: currentRelayBase() });
      const account = await fetchOwnAccount();
      saveProfile({
        username: account.username ?? null,
        tier: account.tier,
        homeRelay: account.home_relay ?? null,
        pubkeyHex: found.pubkeyHex,
      });
      markUnlocked(seed);
    } catch (err) {
      console.error('restore from backup failed:', err);
      setError('Неправильна passphrase або сервер відмовив');
      setBusy(false);
      return;
    }
    // Start afresh with the new identity.
    window.location.hash = '#chats';
    window.location.reload();
  };

  const close = () => {
    if (found) {
      setFound(null);
      setPassphrase('');
      setError(null);
    } else {
      navigate('welcome');
    }
  };

  return (
    <div class="ob-screen" data-screen="restore">
      <div class="ob-top">
        <div>
          <div class="ob-step">{found ? 'КРОК 2 З 2' : 'КРОК 1 З 2'}</div>
          <h1 class="ob-title">Відновити з бекапу</h1>
        </div>
        <CloseButton onClose={close} />
      </div>
      {!found ? (
        <>
          <div class="ob-body">
            <p class="ob-subtitle">
              Введіть свій юзернейм. Сервер віддасть зашифрований бекап — розшифрувати його зможете тільки ви,
              локально.
            </p>
            <span class="lin-label">ЮЗЕРНЕЙМ</span>
            <div class="ob-at-field">
              <span class="ob-at">@</span>
              <input
                placeholder="kaban"
                autocapitalize="off"
                autocomplete="off"
                spellcheck={false}
                value={username}
                onInput={(event) => {
                  const input = event.target as HTMLInputElement;
                  const next = normalizeRestoreUsername(input.value);
                  input.value = next;
                  setUsername(next);
                  setError(null);
                }}
                onKeyDown={(event) => {
                  if (event.key === 'Enter') void search();
                }}
              />
            </div>
            {error && <div class="lin-error">{error}</div>}
          </div>
          <div class="ob-foot">
            <button type="button" class="lin-btn lin-btn-light" disabled={!username.trim() || busy} onClick={search}>
              {busy ? 'Шукаємо...' : 'Знайти бекап'}
            </button>
          </div>
        </>
      ) : (
        <>
          <div class="ob-body">
            <div class="ob-found">
              <span class="tick">✓</span>
              Бекап знайдено для <span class="mono">@{found.username}</span>
            </div>
            <p class="ob-subtitle">
              Введіть passphrase яку ви створили при налаштуванні бекапу. Розшифрування відбувається на вашому
              пристрої.
            </p>
            <span class="lin-label">PASSPHRASE</span>
            <input
              type="password"
              class="lin-input"
              placeholder="••••••••••"
              value={passphrase}
              onInput={(event) => {
                setPassphrase((event.target as HTMLInputElement).value);
                setError(null);
              }}
              onKeyDown={(event) => {
                if (event.key === 'Enter') void restore();
              }}
            />
            {error && <div class="lin-error">{error}</div>}
          </div>
          <div class="ob-foot">
            <button type="button" class="lin-btn lin-btn-light" disabled={!passphrase || busy} onClick={restore}>
              {busy ? 'Розшифровуємо...' : 'Розшифрувати і увійти'}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
