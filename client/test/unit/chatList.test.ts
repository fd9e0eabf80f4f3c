import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { blockPeer, addToContacts } from '../../src/lib/contacts';
import { appendMessage, ensureConversation } from '../../src/lib/conversations';
import type { Message } from '../../src/lib/message';
import { buildChatItems } from '../../src/screens/chats/chatItems';
import {
  actionPreview,
  badgeCount,
  joinsRun,
  lifetimeLabel,
  messagePreview,
  relativeTime,
  shortDuration,
  timeLeft,
} from '../../src/screens/shared/format';
import { muteLabel, sortMutes } from '../../src/screens/chats/MutedChatsScreen';
import { describeIncoming } from '../../src/screens/chats/notifyIncoming';
import { cleanAddressInput } from '../../src/screens/profile/NewChatScreen';
import { avatarHue, personLetter } from '../../src/screens/shared/avatar';
import { MemoryStorage } from '../support/memoryStorage';

const A = 'a1'.repeat(32);
const B = 'b2'.repeat(32);
const C = 'c3'.repeat(32);

function msg(fields: Partial<Message> & Pick<Message, 'direction'>): Message {
  return { id: 'm' + Math.random(), peer_pubkey: A, status: fields.direction === 'out' ? 'sent' : 'received', ...fields };
}

describe('chat list formatting', () => {
  const now = 1_700_000_000;
  it.each([
    [now - 59, 'щойно'],
    [now - 61, '1хв'],
    [now - 3599, '59хв'],
    [now - 3 * 86400, '3д'],
    [null, ''],
  ])('relativeTime(%s) = %s', (t, expected) => {
    expect(relativeTime(t, now)).toBe(expected);
  });

  it('shows hours:minutes within a day and day.month after a week', () => {
    expect(relativeTime(now - 7200, now)).toMatch(/^\d\d:\d\d$/);
    expect(relativeTime(now - 30 * 86400, now)).toMatch(/^\d{1,2}\.\d\d$/);
  });

  it('formats lifetimes, badges and time left', () => {
    expect([0, 1800, 21600, 86400 * 2].map(shortDuration)).toEqual(['', '30хв', '6г', '2д']);
    expect([1, 99, 100, 150].map(badgeCount)).toEqual(['1', '99', '99+', '99+']);
    expect([3600, 21600, 86400].map(lifetimeLabel)).toEqual(['1г', '6г', '1д']);
    expect(timeLeft(now - 1, now)).toBe('застаріле');
    expect(timeLeft(now + 2 * 86400 + 5, now)).toBe('2д');
    expect(timeLeft(now + 5 * 3600, now)).toBe('5г');
    expect(timeLeft(now + 600, now)).toBe('10хв');
  });

  it('previews each kind of last message', () => {
    expect(messagePreview(null)).toBe('...');
    expect(messagePreview(msg({ direction: 'in', text: '', voice: { data_b64: '', mime: 'audio/webm', duration_ms: 65000 } }))).toBe(
      '🎤 Голосове (1:05)',
    );
    expect(messagePreview(msg({ direction: 'in', text: '', image: { data_b64: '', mime: 'image/jpeg', w: 1, h: 1 } }))).toBe('📷 Картинка');
    expect(messagePreview(msg({ direction: 'in', text: 'кіт', image: { data_b64: '', mime: 'image/jpeg', w: 1, h: 1 } }))).toBe('📷 кіт');
    expect(messagePreview(msg({ direction: 'in', text: null, status: 'undecryptable' }))).toBe('⚠ не вдалось розшифрувати');
  });

  it('quotes and cuts the action-sheet preview', () => {
    expect(actionPreview(msg({ direction: 'in', text: 'привіт' }))).toBe('"привіт"');
    expect(actionPreview(msg({ direction: 'in', text: 'x'.repeat(81) }))).toBe(`"${'x'.repeat(80)}…"`);
    const img = { data_b64: '', mime: 'image/jpeg', w: 1, h: 1 };
    expect(actionPreview(msg({ direction: 'in', text: 'y'.repeat(61), image: img }))).toBe(`📷 Картинка · "${'y'.repeat(60)}…"`);
  });

  it('joins messages of one direction less than 300 s apart into a run', () => {
    expect(joinsRun(msg({ direction: 'out', ts: 1000 }), msg({ direction: 'out', ts: 1299 }))).toBe(true);
    expect(joinsRun(msg({ direction: 'out', ts: 1000 }), msg({ direction: 'out', ts: 1300 }))).toBe(false);
    expect(joinsRun(msg({ direction: 'out', ts: 1000 }), msg({ direction: 'in', ts: 1001 }))).toBe(false);
    expect(joinsRun(undefined, msg({ direction: 'in', ts: 1 }))).toBe(false);
  });

  it('derives avatar hue and letter from key and name', () => {
    expect(avatarHue('0001f4' + '0'.repeat(58))).toBe(500 % 360);
    expect(avatarHue(null)).toBe(0);
    expect(personLetter('ёжик', A)).toBe('Ё');
    expect(personLetter(null, A)).toBe('A');
    expect(personLetter(null, null)).toBe('?');
  });
});

describe('buildChatItems', () => {
  beforeEach(() => {
    vi.stubGlobal('localStorage', new MemoryStorage());
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('sorts by activity, hides blocked peers and splits requests', () => {
    ensureConversation({ peerPubkey: A, peerUsername: 'alice' });
    appendMessage(A, msg({ direction: 'out', peer_pubkey: A, text: 'hi', ts: 100 }));
    ensureConversation({ peerPubkey: B, peerUsername: null });
    appendMessage(B, msg({ direction: 'in', peer_pubkey: B, text: 'who?', ts: 200 }));
    appendMessage(B, msg({ direction: 'in', peer_pubkey: B, text: 'hello?', ts: 201 }));
    ensureConversation({ peerPubkey: C, peerUsername: 'carol' });
    blockPeer(C);

    const items = buildChatItems(false);
    expect(items.map((i) => i.id).sort()).toEqual([A, B].sort());
    const alice = items.find((i) => i.id === A)!;
    const stranger = items.find((i) => i.id === B)!;
    expect(alice).toMatchObject({ category: 'chat', title: '@alice', muteKey: 'dm:alice', unread: 0 });
    expect(stranger).toMatchObject({ category: 'request', title: '@anon_b2b2b2b2', muteKey: null, unread: 2 });

    // Contacts-only: a written-to stranger becomes a request; an explicit contact stays a chat.
    expect(buildChatItems(true).find((i) => i.id === A)!.category).toBe('request');
    addToContacts({ pubkey_hex: A, username: 'alice' });
    expect(buildChatItems(true).find((i) => i.id === A)!.category).toBe('chat');
  });

  it('lists groups beside conversations, newest first, keeping order on ties', () => {
    ensureConversation({ peerPubkey: A, peerUsername: 'alice' });
    const items = buildChatItems(false, [
      { group_id: 'g-old', name: '', updated_at: 1 },
      { group_id: 'g-new', name: 'Друзі', updated_at: 4_000_000_000 },
    ]);
    expect(items.map((i) => i.title)).toEqual(['Друзі', '@alice', 'Група без назви']);
    expect(items[0].muteKey).toBe('group:g-new');
  });
});

describe('muted chats list', () => {
  it('orders permanent mutes first, then the soonest to end, and labels keys', () => {
    const sorted = sortMutes([
      { key: 'dm:tomorrow', until: 2_000 },
      { key: 'group:1234567890ab', until: 'forever' },
      { key: 'dm:hour', until: 1_000 },
    ]);
    expect(sorted.map((m) => m.key)).toEqual(['group:1234567890ab', 'dm:hour', 'dm:tomorrow']);
    expect(sorted.map((m) => muteLabel(m.key))).toEqual(['Група · 12345678…', '@hour', '@tomorrow']);
    expect(muteLabel('other')).toBe('other');
  });
});

describe('incoming notifications', () => {
  beforeEach(() => {
    vi.stubGlobal('localStorage', new MemoryStorage());
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('notifies for text and captions, only sounds for the rest', () => {
    ensureConversation({ peerPubkey: A, peerUsername: 'alice' });
    const base = { direction: 'in', peer_pubkey: A, status: 'received' };
    expect(describeIncoming({ ...base, text: 'привіт' })).toEqual({
      title: '@alice',
      body: 'привіт',
      peerPubkey: A,
      route: 'chat/' + A,
    });
    expect(describeIncoming({ ...base, text: 'кіт', image: {} })?.body).toBe('кіт');
    expect(describeIncoming({ ...base, text: '', voice: {} })).toBeNull();
    expect(describeIncoming({ ...base, text: null, status: 'undecryptable' })).toBeNull();
    expect(describeIncoming({ __mail: true, isNew: true })).toBeNull();
    expect(describeIncoming({ ...base, text: 'ж'.repeat(120) })?.body).toBe('ж'.repeat(100) + '…');
    expect(describeIncoming({ ...base, peer_pubkey: B, text: 'x' })?.title).toBe('@anon_b2b2b2b2');
    expect(describeIncoming({ ...base, peer_pubkey: B, text: 'x', peer_username: '🔥burner::Donate' })?.title).toBe(
      '🔥 Анонім · Donate',
    );
  });

  it('titles group messages with the group and the sender', () => {
    const note = describeIncoming(
      { direction: 'in', group_id: 'g1', sender_pubkey: B, sender_username: 'bob', text: 'hey' },
      { groupName: 'Друзі' },
    );
    expect(note).toMatchObject({ title: 'Друзі · @bob', peerPubkey: 'g1', route: 'group/g1' });
    expect(describeIncoming({ direction: 'in', group_id: 'g1', sender_pubkey: B, text: 'hey' })?.title).toBe(
      'Група · @anon_b2b2b2b2',
    );
  });
});

describe('new-chat input', () => {
  it('keeps only address characters, lower-cased', () => {
    expect(cleanAddressInput('@Vasya_1@Relay.Example.ORG!? ')).toBe('@vasya_1@relay.example.org');
  });
});

describe('scroll memory', () => {
  const el = (scrollHeight: number, scrollTop: number, clientHeight = 500) =>
    ({ scrollHeight, scrollTop, clientHeight }) as HTMLElement;

  it('brings a chat back to the same distance from the end, even after new messages', async () => {
    const { rememberScroll, restoreScroll } = await import('../../src/screens/chats/scrollMemory');
    const peer = 'p'.repeat(64);
    const before = el(3000, 2000); // 1000 px from the end, 500 above the visible bottom
    expect(rememberScroll(peer, before)).toBe(false);
    const reopened = el(3600, 0); // 600 px of new messages arrived
    restoreScroll(peer, reopened);
    expect(reopened.scrollHeight - reopened.scrollTop).toBe(1000);

    const nearEnd = el(3000, 2450); // 50 px above the visible bottom counts as the end
    expect(rememberScroll(peer, nearEnd)).toBe(true);
    const again = el(4000, 0);
    restoreScroll(peer, again);
    expect(again.scrollTop).toBe(4000);

    const unknown = el(1200, 0);
    restoreScroll('q'.repeat(64), unknown);
    expect(unknown.scrollTop).toBe(1200);
  });
});
