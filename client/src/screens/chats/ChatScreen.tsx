import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { IconBack, IconDown } from '../shared/icons';
import type { Conversation } from '../../lib/conversations';
import { getConversation, markConversationRead, myReactionOn, removeMessage } from '../../lib/conversations';
import { parseBurnerUsername } from '../../lib/displayName';
import { loadIdentity } from '../../lib/identityStore';
import type { Message, MessageImage } from '../../lib/message';
import type { MuteRecord } from '../../lib/muted';
import { clearMute, dmMuteKey, getMute, setMute } from '../../lib/muted';
import { currentSeed } from '../../lib/pinSession';
import { loadProfile } from '../../lib/profile';
import { errorMessage } from '../../lib/relayError';
import { navigate } from '../shared/navigate';
import { ActionSheet } from './ActionSheet';
import { ChatHeader } from './ChatHeader';
import { Composer } from './Composer';
import { joinsRun } from '../shared/format';
import { Lightbox } from '../shared/Lightbox';
import { deleteForEveryone, maybeShareSealedToken, sendReaction, sendReadReceipts } from './messaging';
import { MessageRow } from './MessageRow';
import { MuteSheet } from '../shared/MuteSheet';
import { isNearBottom, rememberScroll, restoreScroll } from './scrollMemory';
import { pictureDropHandlers } from './pictureDrop';
import { SelectionBar } from './SelectionBar';
import { S } from './strings';
import './chats.css';

export interface ChatScreenProps {
  /** The peer's public key (hex) from the route. */
  peer: string;
}

function ownKey(): string | null {
  return loadProfile()?.pubkey_hex || loadIdentity()?.pubkey_hex || null;
}

function useHoverActions(): boolean {
  const query = '(min-width: 900px) and (hover: hover)';
  const [matches, setMatches] = useState(() => window.matchMedia?.(query).matches ?? false);
  useEffect(() => {
    const mq = window.matchMedia?.(query);
    if (!mq) return;
    const onChange = () => setMatches(mq.matches);
    mq.addEventListener('change', onChange);
    return () => mq.removeEventListener('change', onChange);
  }, []);
  return matches;
}

const QUIET_REFRESH_MS = 3000;

/** What the timeline shows of one message, compactly. */
function messageSignature(m: Message): string {
  // An incoming message's read time is not shown; its burn time is.
  const read = m.direction === 'out' ? (m.read_at ?? '') : '';
  return (
    `${m.id}:${m.status}:${read}:${m.read_burn_at ?? ''}:${m.expires_at ?? ''}:${m.envelope_id ?? ''}:` +
    (m.reactions ? JSON.stringify(m.reactions) : '')
  );
}

/** Tells whether a re-read changed anything the screen shows. */
function conversationSignature(conv: Conversation | null): string {
  if (!conv) return '';
  const parts = [conv.peer_username ?? '', conv.peer_home_relay ?? ''];
  for (const m of conv.messages ?? []) parts.push(messageSignature(m));
  return parts.join('|');
}

/** The fresh snapshot, holding on to the previous objects of unchanged messages so their rows stay as they are. */
function reuseUnchanged(prev: Conversation | null, fresh: Conversation | null): Conversation | null {
  if (!prev || !fresh) return fresh;
  const old = new Map(prev.messages.map((m) => [m.id, m]));
  const messages = fresh.messages.map((m) => {
    const before = old.get(m.id);
    return before && messageSignature(before) === messageSignature(m) ? before : m;
  });
  return { ...fresh, messages };
}

function copyText(text: string): void {
  try {
    void navigator.clipboard?.writeText(text).catch(() => undefined);
  } catch {
    // A failed clipboard write is ignored.
  }
}

export function ChatScreen({ peer }: Readonly<ChatScreenProps>) {
  const [conv, setConv] = useState<Conversation | null>(() => getConversation(peer));
  const [actionMsg, setActionMsg] = useState<Message | null>(null);
  const [selecting, setSelecting] = useState(false);
  const [selected, setSelected] = useState<Set<string>>(() => new Set());
  const [lightbox, setLightbox] = useState<MessageImage | null>(null);
  const [showDown, setShowDown] = useState(false);
  const [mute, setMuteState] = useState<MuteRecord | null>(null);
  const [muteOpen, setMuteOpen] = useState(false);
  const [dragOver, setDragOver] = useState(false);
  const timeline = useRef<HTMLDivElement>(null);
  const pictureSink = useRef<((file: File) => void) | null>(null);
  const prevCount = useRef<number | null>(null);
  const appearId = useRef<string | null>(null);
  const nearEnd = useRef(true);
  const myKey = ownKey();
  const hoverActions = useHoverActions();

  // Re-reads the store; keeps the same snapshot (and skips a re-render of every
  // row) when nothing the timeline shows has changed.
  const reload = useCallback(() => {
    const fresh = getConversation(peer);
    setConv((prev) => (conversationSignature(prev) === conversationSignature(fresh) ? prev : reuseUnchanged(prev, fresh)));
  }, [peer]);
  const messages = conv?.messages ?? [];
  const count = messages.length;
  const username = conv?.peer_username ?? null;
  const burner = parseBurnerUsername(username);
  const muteKey = dmMuteKey(username);

  // Opening: mark read, share the delivery token, listen for changes.
  useEffect(() => {
    markConversationRead(peer);
    reload();
    const seed = currentSeed();
    if (seed && myKey && getConversation(peer)) void maybeShareSealedToken({ seed, myPubkeyHex: myKey, peerPubkeyHex: peer });
    const onUpdate = (e: Event) => {
      if ((e as CustomEvent).detail?.peerPubkey !== peer) return;
      reload();
      markConversationRead(peer);
    };
    window.addEventListener('sivra-conv-update', onUpdate);
    return () => window.removeEventListener('sivra-conv-update', onUpdate);
  }, [peer]);

  // Incoming reactions change the store without any window event: re-read
  // every few seconds and re-render only when something visible changed.
  useEffect(() => {
    const timer = setInterval(reload, QUIET_REFRESH_MS);
    return () => clearInterval(timer);
  }, [reload]);

  // Burn-after-reading: tick every second while any message carries a burn time.
  const burning = messages.some((m) => m.read_burn_at);
  useEffect(() => {
    if (!burning) return;
    const timer = setInterval(() => {
      markConversationRead(peer);
      reload();
    }, 1000);
    return () => clearInterval(timer);
  }, [burning, peer]);

  // Read receipts on opening and whenever the number of messages changes.
  useEffect(() => {
    void sendReadReceipts(peer).catch(() => undefined);
  }, [peer, count]);

  useEffect(() => {
    void getMute(muteKey).then(setMuteState);
  }, [muteKey]);

  // Scroll position on opening: set before the first frame is drawn (reading
  // the height lays the timeline out), and again two frames later, when
  // pictures and fonts have settled.
  useLayoutEffect(() => {
    const restore = () => {
      if (!timeline.current) return;
      restoreScroll(peer, timeline.current);
      nearEnd.current = isNearBottom(timeline.current);
      setShowDown(!nearEnd.current);
    };
    restore();
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(restore);
    });
    return () => cancelAnimationFrame(frame);
  }, [peer]);

  // A grown timeline animates its last row once.
  if (prevCount.current !== null && count > prevCount.current) appearId.current = messages[count - 1]?.id ?? null;

  // New messages while near the end: follow them.
  useLayoutEffect(() => {
    const el = timeline.current;
    const before = prevCount.current;
    prevCount.current = count;
    if (!el || before === null || count === before) return;
    if (nearEnd.current) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [count]);

  const onScroll = () => {
    const el = timeline.current;
    if (!el) return;
    const near = rememberScroll(peer, el);
    nearEnd.current = near;
    setShowDown(!near);
    if (near) void sendReadReceipts(peer).catch(() => undefined);
  };

  const scrollDown = () => timeline.current?.scrollTo({ top: timeline.current.scrollHeight, behavior: 'smooth' });

  const react = async (m: Message, emoji: string, remove: boolean) => {
    const seed = currentSeed();
    if (!seed || !myKey) {
      alert(S.sessionOver);
      return;
    }
    try {
      const sending = sendReaction({
        seed,
        myPubkeyHex: myKey,
        peerPubkeyHex: peer,
        targetEnvelopeId: m.envelope_id!,
        emoji,
        op: remove ? 'remove' : 'add',
      });
      reload();
      await sending;
    } catch (err) {
      console.warn('reaction failed:', errorMessage(err));
    }
    reload();
  };

  const deleteOneForAll = async (m: Message) => {
    if (!m.envelope_id) {
      removeMessage(peer, m.id);
      reload();
      return;
    }
    const seed = currentSeed();
    if (!seed) {
      alert(S.sessionOver);
      return;
    }
    try {
      await deleteForEveryone({ peerPubkeyHex: peer, message: m, seed });
    } catch (err) {
      alert(S.deleteFailed + errorMessage(err));
    }
    reload();
  };

  const selectedMessages = messages.filter((m) => selected.has(m.id));
  const allOutgoing = selectedMessages.length > 0 && selectedMessages.every((m) => m.direction === 'out');

  const leaveSelection = () => {
    setSelecting(false);
    setSelected(new Set());
  };

  const deleteSelectedLocal = () => {
    const ids = selectedMessages.map((m) => m.id);
    leaveSelection();
    for (const id of ids) removeMessage(peer, id);
    reload();
  };

  const deleteSelectedForAll = async () => {
    const seed = currentSeed();
    if (!seed) {
      alert(S.sessionOver);
      return;
    }
    const chosen = selectedMessages;
    leaveSelection();
    let failures = 0;
    for (const m of chosen) {
      try {
        await deleteForEveryone({ peerPubkeyHex: peer, message: m, seed });
      } catch {
        failures++;
      }
    }
    reload();
    if (failures > 0) alert(`${S.deleteFailed}${failures} повід.`);
  };

  const toggle = useCallback((m: Message) =>
    setSelected((prev) => {
      const next = new Set(prev);
      if (next.has(m.id)) next.delete(m.id);
      else next.add(m.id);
      return next;
    }), []);

  // Rows are memoised; give them callbacks that never change and reach the latest state.
  const latest = useRef({ react });
  latest.current = { react };
  const onChip = useCallback((m: Message, emoji: string, mine: boolean) => {
    if (!m.envelope_id) return;
    if (mine) void latest.current.react(m, emoji, true);
    else setActionMsg(m);
  }, []);
  const onImage = useCallback((m: Message) => {
    if (m.image) setLightbox(m.image);
  }, []);

  if (!conv) {
    return (
      <div class="cs-screen">
        <header class="dt-chat-header">
          <button type="button" class="lin-icon-btn dt-back" aria-label="Назад" title="Назад" onClick={() => navigate('chats')}>
            <IconBack />
          </button>
          <div class="cs-header-who">
            <div class="cs-header-title">
              <span class="cs-header-name">{S.chatFallbackTitle}</span>
            </div>
          </div>
        </header>
        <div class="cs-empty">{S.chatNotFound}</div>
      </div>
    );
  }

  const title = burner.isBurner
    ? burner.label
      ? 'Анонім · ' + burner.label
      : 'Анонім'
    : username
      ? '@' + username
      : '@' + peer.slice(0, 12) + '…';
  const subtitle = burner.isBurner ? S.burnerSubtitle : conv.peer_home_relay;

  const dragHandlers = burner.isBurner
    ? {}
    : pictureDropHandlers({ setDragOver, send: (file) => pictureSink.current?.(file) });

  return (
    <div class="cs-screen" {...dragHandlers}>
      {selecting ? (
        <SelectionBar
          count={selected.size}
          allOutgoing={allOutgoing}
          onCancel={leaveSelection}
          onDeleteMine={deleteSelectedLocal}
          onDeleteAll={() => void deleteSelectedForAll()}
        />
      ) : (
        <ChatHeader
          title={title}
          subtitle={subtitle}
          burner={burner.isBurner}
          pubkey={peer}
          letter={username || peer}
          muted={mute !== null}
          onBack={() => navigate('chats')}
          onTitle={burner.isBurner ? undefined : () => navigate('peer/' + peer)}
          onMenu={username ? () => setMuteOpen(true) : undefined}
        />
      )}

      <div class="cs-timeline" ref={timeline} onScroll={onScroll}>
        {count === 0 ? (
          <div class="cs-empty">
            <div class="cs-empty-title">{S.emptyChat}</div>
            <div class="cs-empty-line">{S.emptyChatLine}</div>
          </div>
        ) : (
          messages.map((m, i) => (
            <MessageRow
              key={m.id}
              message={m}
              joinedPrev={joinsRun(messages[i - 1], m)}
              joinedNext={joinsRun(m, messages[i + 1])}
              myKey={myKey}
              selecting={selecting}
              selected={selected.has(m.id)}
              appear={m.id === appearId.current}
              hoverActions={hoverActions}
              onActions={setActionMsg}
              onToggle={toggle}
              onImage={onImage}
              onChip={onChip}
            />
          ))
        )}
      </div>

      {showDown && (
        <button type="button" class="cs-down" onClick={scrollDown} aria-label={S.down} title={S.down}>
          <IconDown />
        </button>
      )}

      {burner.isBurner ? (
        <div class="cs-burner-notice">
          <span aria-hidden="true">🔒</span> {S.burnerNotice}
        </div>
      ) : (
        <Composer key={peer} peer={peer} myKey={myKey} onChanged={reload} pictureSink={pictureSink} />
      )}

      {dragOver && <div class="cs-drop-overlay">{S.dropHere}</div>}

      {actionMsg && (
        <ActionSheet
          message={actionMsg}
          myReaction={myKey && actionMsg.envelope_id ? myReactionOn(peer, actionMsg.envelope_id, myKey) : null}
          onClose={() => setActionMsg(null)}
          onReact={(emoji, remove) => {
            const m = actionMsg;
            setActionMsg(null);
            void react(m, emoji, remove);
          }}
          onSelect={() => {
            setSelected(new Set([actionMsg.id]));
            setSelecting(true);
            setActionMsg(null);
          }}
          onCopy={() => {
            copyText(actionMsg.text ?? '');
            setActionMsg(null);
          }}
          onDeleteLocal={() => {
            removeMessage(peer, actionMsg.id);
            setActionMsg(null);
            reload();
          }}
          onDeleteForAll={() => {
            const m = actionMsg;
            setActionMsg(null);
            void deleteOneForAll(m);
          }}
        />
      )}

      {muteOpen && (
        <MuteSheet
          mute={mute}
          onClose={() => setMuteOpen(false)}
          onUnmute={() => {
            setMuteOpen(false);
            void clearMute(muteKey).then(() => setMuteState(null));
          }}
          onMute={(duration) => {
            setMuteOpen(false);
            void setMute(muteKey, duration)
              .then(() => getMute(muteKey))
              .then(setMuteState);
          }}
        />
      )}

      {lightbox && <Lightbox image={lightbox} onClose={() => setLightbox(null)} />}
    </div>
  );
}
