import { useCallback, useEffect, useMemo, useState } from 'preact/hooks';
import { IconPlus, IconSettings, IconTools } from '../shared/icons';
import { addToContacts, blockPeer } from '../../lib/contacts';
import { deleteConversation } from '../../lib/conversations';
import { isIdentityEncrypted, loadIdentity } from '../../lib/identityStore';
import { listMutes } from '../../lib/muted';
import { currentSeed } from '../../lib/pinSession';
import { getPref } from '../../lib/prefs';
import type { ProfileRecord } from '../../lib/profile';
import { loadProfile, saveProfile } from '../../lib/profile';
import { getOwnAccount } from '../../lib/relayApi';
import { storeUsage } from '../../lib/storeUsage';
import { navigate } from '../shared/navigate';
import { Sheet, SheetButton } from '../shared/Sheet';
import { storeNearlyFullText } from '../shared/storeFull';
import type { ChatItem } from './chatItems';
import { buildChatItems } from './chatItems';
import { ChatRow } from './ChatRow';
import { deleteForEveryone } from './messaging';
import { badgeCount } from '../shared/format';
import { S } from './strings';
import './chats.css';

const REFRESH_MS = 3000;
const PREF_CHECK_MS = 2000;

export interface ChatListScreenProps {
  /** Id of the chat open beside the list on wide windows. */
  activeId?: string | null;
  onNavigate?: (route: string) => void;
}

type InboxState = string;

function lastInboxState(): InboxState {
  const state = (window as { __sivra_inbox_state?: unknown }).__sivra_inbox_state;
  return typeof state === 'string' ? state : 'open';
}

function ownPubkey(profile: ProfileRecord | null): string | null {
  return profile?.pubkey_hex || loadIdentity()?.pubkey_hex || null;
}

/** The chat id named by the location hash ("#chat/<id>" or "#group/<id>"), or null. */
function hashChatId(): string | null {
  const match = /^#(?:chat|group)\/([^?]+)/.exec(location.hash);
  return match ? decodeURIComponent(match[1]) : null;
}

export function ChatListScreen({ activeId, onNavigate }: Readonly<ChatListScreenProps>) {
  const go = onNavigate ?? navigate;
  const [profile, setProfile] = useState<ProfileRecord | null>(() => loadProfile());
  const [contactsOnly, setContactsOnly] = useState<boolean>(() => getPref<unknown>('contacts_only_mode', false) === true);
  const [items, setItems] = useState<ChatItem[]>(() => buildChatItems(contactsOnly));
  const [tab, setTab] = useState<'chats' | 'requests'>('chats');
  const [sheetItem, setSheetItem] = useState<ChatItem | null>(null);
  const [inboxState, setInboxState] = useState<InboxState>(lastInboxState);
  const [newChatOpen, setNewChatOpen] = useState(false);
  const [mutedKeys, setMutedKeys] = useState<Set<string>>(() => new Set());
  const [usagePercent, setUsagePercent] = useState<number | null>(null);
  const [hashActive, setHashActive] = useState<string | null>(hashChatId);

  const rebuild = useCallback(() => {
    setItems(buildChatItems(contactsOnly));
    const usage = storeUsage();
    setUsagePercent(usage.nearlyFull ? Math.min(100, Math.round(usage.ratio * 100)) : null);
  }, [contactsOnly]);

  const reloadMutes = useCallback(() => {
    void listMutes().then((mutes) => setMutedKeys(new Set(mutes.map((m) => m.key))));
  }, []);

  // The list: now, every 3 s, and whenever the root announces a change.
  useEffect(() => {
    rebuild();
    const timer = setInterval(rebuild, REFRESH_MS);
    window.addEventListener('sivra-conv-update', rebuild);
    window.addEventListener('sivra-group-update', rebuild);
    return () => {
      clearInterval(timer);
      window.removeEventListener('sivra-conv-update', rebuild);
      window.removeEventListener('sivra-group-update', rebuild);
    };
  }, [rebuild]);

  useEffect(() => {
    reloadMutes();
    const timer = setInterval(reloadMutes, REFRESH_MS);
    return () => clearInterval(timer);
  }, [reloadMutes]);

  useEffect(() => {
    const timer = setInterval(() => {
      const next = getPref<unknown>('contacts_only_mode', false) === true;
      setContactsOnly((prev) => (prev === next ? prev : next));
    }, PREF_CHECK_MS);
    return () => clearInterval(timer);
  }, []);

  useEffect(() => {
    const onState = (e: Event) => {
      const detail = (e as CustomEvent).detail;
      if (typeof detail === 'string') setInboxState(detail);
    };
    const onHash = () => setHashActive(hashChatId());
    window.addEventListener('sivra-inbox-state', onState);
    window.addEventListener('hashchange', onHash);
    // The channel may have changed state between the first render and this
    // effect (the host's engine opens the socket that fast); catch up with it.
    setInboxState(lastInboxState());
    return () => {
      window.removeEventListener('sivra-inbox-state', onState);
      window.removeEventListener('hashchange', onHash);
    };
  }, []);

  // The own profile, once per opening.
  useEffect(() => {
    let gone = false;
    getOwnAccount()
      .then((account) => {
        const pubkeyHex = ownPubkey(loadProfile());
        if (!pubkeyHex || gone) return;
        saveProfile({ username: account.username ?? null, tier: account.tier, homeRelay: account.home_relay ?? null, pubkeyHex });
        setProfile(loadProfile());
      })
      .catch((err) => console.warn('Profile refresh failed:', err));
    return () => {
      gone = true;
    };
  }, []);

  const requests = useMemo(() => items.filter((i) => i.category === 'request'), [items]);
  useEffect(() => {
    if (tab === 'requests' && requests.length === 0) setTab('chats');
  }, [tab, requests.length]);

  const shown = items.filter((i) => i.category === (tab === 'requests' ? 'request' : 'chat'));
  const requestUnread = requests.reduce((sum, i) => sum + i.unread, 0);
  const me = ownPubkey(profile);
  const handle = profile?.username ? '@' + profile.username : '@anon_' + (me ? me.slice(0, 8) : '????????');
  const highlighted = activeId === undefined ? hashActive : activeId;

  const open = (item: ChatItem) => go((item.kind === 'group' ? 'group/' : 'chat/') + item.id);

  const closeSheetAndRebuild = () => {
    setSheetItem(null);
    rebuild();
  };

  const deleteChatForEveryone = async (item: Extract<ChatItem, { kind: 'dm' }>) => {
    const seed = currentSeed();
    const outgoing = item.raw.messages.filter((m) => m.direction === 'out' && m.envelope_id);
    // Sealed messages are deleted with their own delete key on the peer's
    // relay; the others with a signed request on the own relay.
    await Promise.all(
      outgoing.map((m) => deleteForEveryone({ peerPubkeyHex: item.pubkey, message: m, seed }).catch(() => undefined)),
    );
    deleteConversation(item.pubkey);
    closeSheetAndRebuild();
  };

  let banner = null;
  if (profile && !profile.username) {
    banner = (
      <button type="button" class="cl-banner" onClick={() => go('claim')}>
        <strong>{S.claimTitle}</strong>
        <span>{S.claimLine}</span>
      </button>
    );
  } else if (!isIdentityEncrypted()) {
    banner = (
      <button type="button" class="cl-banner" onClick={() => go('pin-setup-existing')}>
        <strong>{S.pinTitle}</strong>
        <span>{S.pinLine}</span>
      </button>
    );
  }

  return (
    <div class="cl-screen">
      <header class="cl-header">
        <div class="cl-header-text">
          <div class="cl-title-line">
            <h1 class="cl-title">{S.chats}</h1>
            {inboxState === 'connecting' && <span class="cl-conn cl-conn-grey">{S.connecting}</span>}
            {(inboxState === 'closed' || inboxState === 'error') && <span class="cl-conn cl-conn-red">{S.offline}</span>}
          </div>
          <button type="button" class="cl-handle" onClick={() => go('profile')}>
            {handle}
          </button>
        </div>
        <button type="button" class="lin-icon-btn" title={S.tools} aria-label={S.tools} onClick={() => go('tools')}>
          <IconTools />
        </button>
        <button type="button" class="lin-icon-btn" title={S.settings} aria-label={S.settings} onClick={() => go('settings')}>
          <IconSettings />
        </button>
      </header>

      {banner}
      {usagePercent !== null && (
        <div class="sh-warn-box cl-store-warn" role="status">
          {storeNearlyFullText(usagePercent)}
        </div>
      )}

      {requests.length > 0 && (
        <div class="cl-tabs" role="tablist">
          <button type="button" role="tab" class={`cl-tab${tab === 'chats' ? ' cl-tab-on' : ''}`} onClick={() => setTab('chats')}>
            {S.chats}
          </button>
          <button
            type="button"
            role="tab"
            class={`cl-tab${tab === 'requests' ? ' cl-tab-on' : ''}`}
            onClick={() => setTab('requests')}
          >
            {S.requests} <span class="cl-tab-count">{requests.length}</span>
            {requestUnread > 0 && <span class="cl-badge">{badgeCount(requestUnread)}</span>}
          </button>
        </div>
      )}

      <div class="cl-list">
        {shown.length === 0 ? (
          <div class="cl-empty">
            <div class="cl-empty-title">{tab === 'requests' ? S.noRequests : S.noChats}</div>
            <div class="cl-empty-line">{tab === 'requests' ? S.noRequestsLine : S.noChatsLine}</div>
          </div>
        ) : (
          shown.map((item) => (
            <ChatRow
              key={item.kind + item.id}
              item={item}
              active={highlighted === item.id}
              muted={item.muteKey !== null && mutedKeys.has(item.muteKey)}
              onOpen={open}
              onLongPress={setSheetItem}
            />
          ))
        )}
      </div>

      <button type="button" class="cl-fab" aria-label={S.newChat} title={S.newChat} onClick={() => setNewChatOpen(true)}>
        <IconPlus />
      </button>

      {newChatOpen && (
        <Sheet onClose={() => setNewChatOpen(false)}>
          <SheetButton
            onClick={() => {
              setNewChatOpen(false);
              go('newchat');
            }}
          >
            {S.newChat}
          </SheetButton>
          <SheetButton
            onClick={() => {
              setNewChatOpen(false);
              go('newgroup');
            }}
          >
            {S.newGroup}
          </SheetButton>
        </Sheet>
      )}

      {sheetItem && (
        <Sheet onClose={() => setSheetItem(null)} label={sheetItem.title}>
          <div class="sh-sheet-title">{sheetItem.title}</div>
          {sheetItem.kind === 'group' && (
            <SheetButton
              onClick={() => {
                setSheetItem(null);
                go('groupinfo/' + sheetItem.id);
              }}
            >
              {S.groupInfo}
            </SheetButton>
          )}
          {sheetItem.kind === 'dm' && sheetItem.category === 'request' && (
            <>
              <SheetButton
                onClick={() => {
                  addToContacts({
                    pubkey_hex: sheetItem.pubkey,
                    username: sheetItem.username,
                    home_relay: sheetItem.raw.peer_home_relay,
                  });
                  closeSheetAndRebuild();
                }}
              >
                {S.accept}
              </SheetButton>
              <SheetButton
                onClick={() => {
                  blockPeer(sheetItem.pubkey);
                  closeSheetAndRebuild();
                }}
              >
                {S.block}
              </SheetButton>
            </>
          )}
          {sheetItem.kind === 'dm' && (
            <>
              <SheetButton
                onClick={() => {
                  deleteConversation(sheetItem.pubkey);
                  closeSheetAndRebuild();
                }}
              >
                {S.deleteMine}
              </SheetButton>
              <SheetButton danger onClick={() => void deleteChatForEveryone(sheetItem)}>
                {S.deleteAll}
              </SheetButton>
            </>
          )}
        </Sheet>
      )}
    </div>
  );
}
