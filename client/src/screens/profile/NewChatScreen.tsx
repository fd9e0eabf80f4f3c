import { useEffect, useRef, useState } from 'preact/hooks';
import { findByUsername, listContacts, upsert } from '../../lib/contacts';
import type { DirectoryEntry } from '../../lib/contacts';
import { ensureConversation } from '../../lib/conversations';
import { displayName } from '../../lib/displayName';
import { loadIdentity } from '../../lib/identityStore';
import { parseUserAddress } from '../../lib/parseUserAddress';
import { loadProfile } from '../../lib/profile';
import type { UserLookup } from '../../lib/relayApi';
import { lookupUser } from '../../lib/relayApi';
import { errorMessage, errorStatus } from '../../lib/relayError';
import { avatarHue, firstLetter } from '../shared/avatar';
import { navigate } from '../shared/navigate';
import { PrimaryButton } from '../shared/PrimaryButton';
import { ScreenHeader } from '../shared/ScreenHeader';
import './profile.css';

/** The relay host name shown in the address hints. */
export const EXAMPLE_RELAY_HOST = 'relay.example.org';
const RECENT_LIMIT = 30;

export interface NewChatScreenProps {
  /** `u=` argument: a username (optionally with "@relay") to fill in. */
  username?: string;
  /** `p=` argument: a public key to open a chat with directly. */
  pubkey?: string;
}

/** Keeps only what an address may contain, lower-cased. */
export function cleanAddressInput(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9_@.-]/g, '');
}

/** Relay names compare without scheme, trailing slashes or case. */
function sameRelay(a: string | null | undefined, b: string | null | undefined): boolean {
  const norm = (s: string) => s.trim().toLowerCase().replace(/^[a-z]+:\/\//, '').replace(/\/+$/, '');
  return !!a && !!b && norm(a) === norm(b);
}

function ownPubkey(): string | null {
  return loadProfile()?.pubkey_hex || loadIdentity()?.pubkey_hex || null;
}

function openChat(pubkey: string, username: string | null, homeRelay: string | null): void {
  ensureConversation({ peerPubkey: pubkey, peerUsername: username, peerHomeRelay: homeRelay });
  navigate('chat/' + pubkey);
}

export function NewChatScreen({ username: argUsername, pubkey: argPubkey }: Readonly<NewChatScreenProps>) {
  const [input, setInput] = useState('');
  const [error, setError] = useState('');
  const [info, setInfo] = useState('');
  const [searching, setSearching] = useState(false);
  const [recent] = useState<DirectoryEntry[]>(() => listContacts().slice(0, RECENT_LIMIT));
  const field = useRef<HTMLInputElement>(null);
  const profile = loadProfile();
  const ownRelay = profile?.home_relay ?? null;

  useEffect(() => {
    field.current?.focus();
    if (argUsername && /^[A-Za-z0-9_.@-]+$/.test(argUsername)) {
      setInput(argUsername);
      return;
    }
    if (argPubkey && /^[0-9a-fA-F]{64}$/.test(argPubkey)) {
      const key = argPubkey.toLowerCase();
      if (key === ownPubkey()) {
        setError('Це посилання на ваш власний акаунт.');
        return;
      }
      upsert({ pubkey_hex: key, username: null });
      openChat(key, null, null);
    }
  }, [argUsername, argPubkey]);

  const found = (answer: UserLookup) => {
    upsert({ pubkey_hex: answer.pubkey_hex, username: answer.username, home_relay: answer.home_relay });
    if (answer.pubkey_hex === ownPubkey()) {
      setError('Це ви самі.');
      return;
    }
    openChat(answer.pubkey_hex, answer.username ?? null, answer.home_relay ?? null);
  };

  const search = async () => {
    if (!input || searching) return;
    setError('');
    setInfo('');
    let address;
    try {
      address = parseUserAddress(input);
    } catch (err) {
      setError(errorMessage(err));
      return;
    }
    const { username, relay } = address;
    const known = findByUsername(username, relay);
    if (known) {
      openChat(known.pubkey_hex, known.username ?? username, known.home_relay);
      return;
    }
    setSearching(true);
    try {
      if (!relay || sameRelay(relay, ownRelay)) {
        try {
          found(await lookupUser(username));
          return;
        } catch (err) {
          const status = errorStatus(err);
          if (status === 404 && !relay) {
            setInfo(
              `Юзера немає на цьому сервері. Спробуйте написати повну адресу типу @${username}@${EXAMPLE_RELAY_HOST}`,
            );
            return;
          }
          if (status !== 404) {
            setError(errorMessage(err));
            return;
          }
          // A 404 from the own relay named explicitly falls through.
        }
      }
      if (relay && !sameRelay(relay, ownRelay)) {
        try {
          found(await lookupUser(username, relay));
        } catch (err) {
          const status = errorStatus(err);
          if (status === 404) setError(`Юзер @${username} не знайдений на ${relay}`);
          else if (status === 503) setError(`Сервер ${relay} тимчасово недоступний. Спробуйте пізніше.`);
          else setError(errorMessage(err) || 'Помилка пошуку');
        }
        return;
      }
      setError('Юзера не знайдено');
    } finally {
      setSearching(false);
    }
  };

  return (
    <div class="pf-screen">
      <ScreenHeader title="Новий чат" subtitle="Знайти юзера за іменем" closeTo="chats" />
      <div class="pf-body">
        <label class="pf-label" for="newchat-input">
          ЮЗЕРНЕЙМ
        </label>
        <input
          id="newchat-input"
          ref={field}
          class="pf-input"
          type="text"
          placeholder="@username[@relay]"
          spellcheck={false}
          autocapitalize="off"
          autocomplete="off"
          value={input}
          onInput={(e) => {
            const el = e.currentTarget as HTMLInputElement;
            const cleaned = cleanAddressInput(el.value);
            el.value = cleaned;
            setInput(cleaned);
            setError('');
            setInfo('');
          }}
          onKeyDown={(e) => {
            if (e.key === 'Enter') void search();
          }}
        />
        <div class="pf-hint">@vasya · @vasya@{EXAMPLE_RELAY_HOST}</div>
        {error && <div class="sh-error-box">{error}</div>}
        {info && <div class="sh-info-box">{info}</div>}
        <PrimaryButton disabled={!input || searching} onClick={() => void search()}>
          {searching ? 'Шукаємо...' : 'Знайти'}
        </PrimaryButton>
        <div class="pf-tip">Якщо у людини нема юзернейма — попросіть її QR/лінк і відкрийте його.</div>

        {recent.length > 0 && (
          <div class="pf-recent">
            <div class="pf-section">Нещодавні</div>
            {recent.map((entry) => {
              const name = displayName(entry.username, entry.pubkey_hex);
              const otherRelay = entry.home_relay && !sameRelay(entry.home_relay, ownRelay) ? entry.home_relay : null;
              return (
                <button
                  type="button"
                  class="pf-recent-row"
                  key={entry.pubkey_hex}
                  onClick={() => openChat(entry.pubkey_hex, entry.username, entry.home_relay)}
                >
                  <span class="pf-circle" style={{ background: `hsl(${avatarHue(entry.pubkey_hex)}, 45%, 45%)` }}>
                    {firstLetter(name)}
                  </span>
                  <span class="pf-recent-name">@{name}</span>
                  {otherRelay && <span class="pf-recent-relay">@{otherRelay}</span>}
                </button>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}
