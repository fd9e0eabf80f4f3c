// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appendMessage,
  applyReaction,
  conversationUnreadCount,
  deleteConversation,
  ensureConversation,
  getConversation,
  hasEnvelope,
  lastConversationWriteOk,
  listConversations,
  markConversationRead,
  markOutgoingRead,
  myReactionOn,
  removeMessageByEnvelope,
  updateMessage,
} from '../../src/lib/conversations';
import { displayName, displayTitle, parseBurnerUsername } from '../../src/lib/displayName';
import type { Message } from '../../src/lib/message';
import { getReadBurnSeconds, setReadBurnSeconds } from '../../src/lib/readBurn';
import { captureWarnings, limitStorageTo } from './storeTestHelpers';

const PEER = 'aa'.repeat(32);
const OTHER = 'bb'.repeat(32);
const T0 = 1_700_000_000;

function setNow(seconds: number) {
  vi.setSystemTime(new Date(seconds * 1000));
}

function incoming(envelopeId: string, extra: Partial<Message> = {}): Message {
  return { id: `recv-${envelopeId}`, envelope_id: envelopeId, direction: 'in', peer_pubkey: PEER, text: 'hi', ts: T0, ttl: 86400, status: 'received', ...extra };
}

function outgoing(envelopeId: string, extra: Partial<Message> = {}): Message {
  return { id: `local-${envelopeId}`, envelope_id: envelopeId, direction: 'out', peer_pubkey: PEER, text: 'yo', ts: T0, ttl: 86400, status: 'sent', ...extra };
}

function stored() {
  return JSON.parse(localStorage.getItem('sivra.conv.v1') ?? '{}');
}

beforeEach(() => {
  localStorage.clear();
  vi.useFakeTimers({ toFake: ['Date'] });
  setNow(T0);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});

describe('filing messages', () => {
  it.each([
    ['caps a long lifetime at 30 days after ts', { ts: 1000, ttl: 5_000_000, expires_at: 9_999_999 }, 1000 + 2_592_000],
    ['caps a lifetime without a relay expiry', { ts: 1000, ttl: 5_000_000 }, 1000 + 2_592_000],
    ['keeps an earlier relay expiry', { ts: 1000, ttl: 5_000_000, expires_at: 5000 }, 5000],
    ['fills in ts + ttl under the cap', { ts: 1000, ttl: 60 }, 1060],
    ['leaves a message with ttl 0 alone', { ts: 1000, ttl: 0, expires_at: 9_999_999 }, 9_999_999],
    ['leaves a message without ts alone', { ts: undefined, ttl: 5_000_000, expires_at: 9_999_999 }, 9_999_999],
    ['files no expiry when none is known', { ts: undefined, ttl: 0 }, undefined],
  ])('%s', (_label, fields, expected) => {
    setNow(500);
    expect(appendMessage(PEER, incoming('e1', fields as Partial<Message>))).toBe(true);
    expect(stored()[PEER].messages[0].expires_at).toBe(expected);
  });

  it('creates the conversation on first filing and keeps insertion order', () => {
    appendMessage(PEER, incoming('e2', { ts: T0 + 50 }));
    setNow(T0 + 10);
    appendMessage(PEER, incoming('e1', { ts: T0 - 50 }));
    const conversation = getConversation(PEER);
    expect(conversation).toMatchObject({ peer_pubkey: PEER, peer_username: null, peer_home_relay: null, updated_at: T0 + 10 });
    expect(conversation?.messages.map((m) => m.envelope_id)).toEqual(['e2', 'e1']);
    expect(hasEnvelope(PEER, 'e1')).toBe(true);
    expect(hasEnvelope(PEER, '')).toBe(false);
  });

  it('lists conversations newest first, counting a missing updated_at as 0', () => {
    localStorage.setItem('sivra.conv.v1', JSON.stringify({ [OTHER]: { peer_pubkey: OTHER, messages: [] } }));
    ensureConversation({ peerPubkey: PEER });
    setNow(T0 + 5);
    const third = 'cc'.repeat(32);
    appendMessage(third, outgoing('x'));
    expect(listConversations().map((c) => c.peer_pubkey)).toEqual([third, PEER, OTHER]);
  });

  it('treats an unreadable store as empty and overwrites it with the next message', () => {
    localStorage.setItem('sivra.conv.v1', '{"broken');
    expect(listConversations()).toEqual([]);
    expect(getConversation(PEER)).toBeNull();
    expect(conversationUnreadCount(PEER)).toBe(0);
    expect(appendMessage(PEER, incoming('e1'))).toBe(true);
    expect(Object.keys(stored())).toEqual([PEER]);
  });

  it('updates and removes messages by id and envelope id', () => {
    appendMessage(PEER, outgoing('', { id: 'local-1', envelope_id: undefined, status: 'sending' }));
    expect(updateMessage(PEER, 'local-1', { status: 'sent', envelope_id: 'env-1' })).toBe(true);
    expect(updateMessage(PEER, 'missing', { status: 'failed' })).toBe(false);
    expect(updateMessage(OTHER, 'local-1', { status: 'failed' })).toBe(false);
    expect(stored()[PEER].messages[0]).toMatchObject({ status: 'sent', envelope_id: 'env-1' });
    expect(removeMessageByEnvelope(PEER, '')).toBeNull();
    expect(removeMessageByEnvelope(PEER, 'env-1')?.id).toBe('local-1');
    expect(removeMessageByEnvelope(PEER, 'env-1')).toBeNull();
  });
});

describe('expiry and read-burn', () => {
  it('purges expired messages from views and storage at the next listing read', () => {
    appendMessage(PEER, incoming('short', { ttl: 60 }));
    appendMessage(PEER, incoming('long', { ttl: 3600 }));
    appendMessage(PEER, incoming('forever', { ts: undefined, ttl: 0 }));
    setNow(T0 + 60);
    // Not yet removed: nothing but a listing read purges.
    expect(stored()[PEER].messages).toHaveLength(3);
    expect(hasEnvelope(PEER, 'short')).toBe(true);
    expect(listConversations()[0].messages.map((m) => m.envelope_id)).toEqual(['long', 'forever']);
    expect(stored()[PEER].messages.map((m: Message) => m.envelope_id)).toEqual(['long', 'forever']);
    setNow(T0 + 10 ** 9);
    expect(getConversation(PEER)?.messages.map((m) => m.envelope_id)).toEqual(['forever']);
  });

  it('burns read messages after the read-burn time, keeping an earlier burn time', () => {
    setReadBurnSeconds(30);
    appendMessage(PEER, incoming('a'));
    appendMessage(PEER, incoming('b', { read_burn_at: T0 + 10 }));
    appendMessage(PEER, incoming('c', { read_burn_at: T0 + 1000 }));
    appendMessage(PEER, outgoing('mine'));
    const t = T0 + 100;
    setNow(t);
    expect(conversationUnreadCount(PEER)).toBe(2); // 'b' already burned at T0 + 10
    expect(markConversationRead(PEER)).toBe(true);
    const messages = stored()[PEER].messages as Message[];
    expect(messages.find((m) => m.envelope_id === 'a')).toMatchObject({ read_at: t, read_burn_at: t + 30 });
    expect(messages.find((m) => m.envelope_id === 'c')).toMatchObject({ read_at: t, read_burn_at: T0 + 1000 });
    expect(messages.find((m) => m.envelope_id === 'mine')?.read_at).toBeUndefined();
    expect(conversationUnreadCount(PEER)).toBe(0);

    setNow(t + 29);
    expect(getConversation(PEER)?.messages.map((m) => m.envelope_id)).toEqual(['a', 'c', 'mine']);
    setNow(t + 30);
    expect(getConversation(PEER)?.messages.map((m) => m.envelope_id)).toEqual(['c', 'mine']);
    setNow(T0 + 1000);
    expect(getConversation(PEER)?.messages.map((m) => m.envelope_id)).toEqual(['mine']);
  });

  it('applies a read receipt once and burns the own message under the local setting', () => {
    setReadBurnSeconds(300);
    appendMessage(PEER, outgoing('mine'));
    appendMessage(PEER, incoming('theirs'));
    setNow(T0 + 5);
    expect(markOutgoingRead(PEER, 'mine')).toMatchObject({ read_at: T0 + 5, read_burn_at: T0 + 305 });
    setNow(T0 + 6);
    expect(markOutgoingRead(PEER, 'mine')).toBeNull();
    expect(markOutgoingRead(PEER, 'theirs')).toBeNull();
    expect(markOutgoingRead(PEER, '')).toBeNull();
    expect(stored()[PEER].messages[0].read_at).toBe(T0 + 5);
  });

  it.each([
    [null, 0],
    ['off', 0],
    ['30', 30],
    [' 300 ', 300],
    ['0', 0],
    ['-5', 0],
    ['1.5', 0],
    ['abc', 0],
    ['Infinity', 0],
  ])('reads the read-burn value %j as %d seconds', (raw, seconds) => {
    if (raw !== null) localStorage.setItem('sivra.read_burn.v1', raw);
    expect(getReadBurnSeconds()).toBe(seconds);
  });

  it.each([
    [0, 'off'],
    [-1, 'off'],
    [undefined, 'off'],
    [30, '30'],
  ])('stores read-burn %j as %j', (seconds, text) => {
    setReadBurnSeconds(seconds);
    expect(localStorage.getItem('sivra.read_burn.v1')).toBe(text);
  });
});

describe('reactions', () => {
  const ME = '11'.repeat(32);

  it('keeps one reaction per reactor and drops empty emoji lists', () => {
    appendMessage(PEER, incoming('e1'));
    applyReaction(PEER, 'e1', '👍', 'add', ME);
    applyReaction(PEER, 'e1', '👍', 'add', PEER);
    expect(applyReaction(PEER, 'e1', '❤️', 'add', ME)?.reactions).toEqual({ '👍': [PEER], '❤️': [ME] });
    expect(myReactionOn(PEER, 'e1', ME)).toBe('❤️');
    // "remove" takes away whatever the reactor had, whatever emoji is named.
    expect(applyReaction(PEER, 'e1', '😂', 'remove', PEER)?.reactions).toEqual({ '❤️': [ME] });
    expect(stored()[PEER].messages[0].reactions).toEqual({ '❤️': [ME] });
    expect(myReactionOn(PEER, 'e1', PEER)).toBeNull();
  });

  it('refuses emoji outside the set, bad ops and unknown targets without writing', () => {
    appendMessage(PEER, outgoing('e1'));
    const before = localStorage.getItem('sivra.conv.v1');
    expect(applyReaction(PEER, 'e1', '🤡', 'add', PEER)).toBeNull();
    expect(applyReaction(PEER, 'e1', '👍', 'toggle', PEER)).toBeNull();
    expect(applyReaction(PEER, 'nope', '👍', 'add', PEER)).toBeNull();
    expect(applyReaction(PEER, 'e1', '👍', 'add', '')).toBeNull();
    expect(localStorage.getItem('sivra.conv.v1')).toBe(before);
  });

  it('records at most 100 reactors under one emoji', () => {
    const reactors = Array.from({ length: 100 }, (_, i) => i.toString(16).padStart(64, '0'));
    appendMessage(PEER, incoming('e1', { reactions: { '🔥': reactors } }));
    expect(applyReaction(PEER, 'e1', '🔥', 'add', ME)?.reactions?.['🔥']).toHaveLength(100);
    expect(myReactionOn(PEER, 'e1', ME)).toBeNull();
    // A reactor already listed can still move to the full emoji after leaving it.
    applyReaction(PEER, 'e1', '👍', 'add', reactors[0]);
    expect(applyReaction(PEER, 'e1', '🔥', 'add', ME)?.reactions?.['🔥']).toContain(ME);
  });
});

describe('ensureConversation', () => {
  const known = { peerPubkey: PEER, peerUsername: 'alice', peerHomeRelay: 'relay-a.example' };

  it.each([
    ['a different name replaces the stored one', { peerUsername: 'alicia' }, 'alicia', 'relay-a.example'],
    ['an empty name keeps the stored one', { peerUsername: '' }, 'alice', 'relay-a.example'],
    ['null keeps the stored one', { peerUsername: null }, 'alice', 'relay-a.example'],
    ['null with explicitNull clears it', { peerUsername: null, explicitNull: true }, null, 'relay-a.example'],
    ['an empty name with explicitNull clears it', { peerUsername: '', explicitNull: true }, null, 'relay-a.example'],
    ['no name argument keeps it even with explicitNull', { explicitNull: true }, 'alice', 'relay-a.example'],
    ['a known home relay is never overwritten', { peerHomeRelay: 'relay-b.example' }, 'alice', 'relay-a.example'],
  ])('%s', (_label, args, username, relay) => {
    ensureConversation(known);
    const result = ensureConversation({ peerPubkey: PEER, ...args });
    expect(result).toMatchObject({ peer_username: username, peer_home_relay: relay, updated_at: T0 });
    expect(stored()[PEER]).toMatchObject({ peer_username: username, peer_home_relay: relay });
  });

  it('fills a missing home relay, and saves only when something changed', () => {
    appendMessage(PEER, incoming('e1'));
    const setItem = vi.spyOn(localStorage, 'setItem');
    ensureConversation({ peerPubkey: PEER, peerUsername: null });
    expect(setItem).not.toHaveBeenCalled();
    expect(ensureConversation({ peerPubkey: PEER, peerHomeRelay: 'relay.example' }).peer_home_relay).toBe('relay.example');
    expect(setItem).toHaveBeenCalledTimes(1);
    expect(stored()[PEER].messages).toHaveLength(1);
  });
});

describe('a full store', () => {
  it('reports that a message was not filed, keeps the old store, and files again once space is freed', () => {
    const warnings = captureWarnings();
    appendMessage(OTHER, incoming('big', { peer_pubkey: OTHER, text: 'x'.repeat(3000) }));
    appendMessage(PEER, incoming('e1'));
    const before = localStorage.getItem('sivra.conv.v1') as string;
    const lift = limitStorageTo(before.length + 'sivra.conv.v1'.length + 50);

    expect(appendMessage(PEER, incoming('e2'))).toBe(false);
    expect(lastConversationWriteOk()).toBe(false);
    expect(warnings).toHaveBeenCalledWith('conversations save failed', expect.any(DOMException));
    expect(localStorage.getItem('sivra.conv.v1')).toBe(before);
    expect(hasEnvelope(PEER, 'e2')).toBe(false);

    // A record-returning operation exposes the failure through lastConversationWriteOk.
    expect(applyReaction(PEER, 'e1', '👍', 'add', OTHER)).not.toBeNull();
    expect(lastConversationWriteOk()).toBe(false);

    // Reading still works while the store is full.
    expect(listConversations()).toHaveLength(2);
    expect(lastConversationWriteOk()).toBe(true);

    expect(deleteConversation(OTHER)).toBe(true);
    expect(appendMessage(PEER, incoming('e2'))).toBe(true);
    expect(getConversation(PEER)?.messages.map((m) => m.envelope_id)).toEqual(['e1', 'e2']);
    lift();
  });
});

describe('display names', () => {
  it.each([
    ['🔥burner::Donate', PEER, 'Анонім · Donate', '🔥 Анонім · Donate'],
    ['🔥burner::', PEER, 'Анонім', '🔥 Анонім'],
    ['🔥burner', PEER, 'Анонім', '🔥 Анонім'],
    ['alice', PEER, 'alice', '@alice'],
    [null, 'ab12cd34ef' + '0'.repeat(54), 'anon_ab12cd34', '@anon_ab12cd34'],
    ['', '', 'unknown', '@unknown'],
    ['🔥burnerx', PEER, '🔥burnerx', '@🔥burnerx'],
  ])('%j / %s → %s, %s', (username, pubkey, name, title) => {
    expect(displayName(username, pubkey)).toBe(name);
    expect(displayTitle(username, pubkey)).toBe(title);
  });

  it('parses the burner label', () => {
    expect(parseBurnerUsername('🔥burner::a::b')).toEqual({ isBurner: true, label: 'a::b' });
    expect(parseBurnerUsername('🔥burner::')).toEqual({ isBurner: true, label: '' });
    expect(parseBurnerUsername('bob')).toEqual({ isBurner: false, label: null });
  });
});
