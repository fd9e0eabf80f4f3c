// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  addToContacts,
  blockPeer,
  findByUsername,
  getByPubkey,
  isBlocked,
  isInContacts,
  listBlocked,
  listContacts,
  listExplicitContacts,
  removeFromContacts,
  searchExplicitContacts,
  unblockPeer,
  updateContactNickname,
  upsert,
  wipeContactsAndBlocked,
} from '../../src/lib/contacts';
import { parseUserAddress } from '../../src/lib/parseUserAddress';
import { captureWarnings, limitStorageTo } from './storeTestHelpers';

const A = 'aa'.repeat(32);
const B = 'bb'.repeat(32);
const C = 'cc'.repeat(32);
const T0 = 1_700_000_000;

function setNow(seconds: number) {
  vi.setSystemTime(new Date(seconds * 1000));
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

describe('directory', () => {
  it('never erases a known username or home relay, and replaces them with new ones', () => {
    upsert({ pubkey_hex: A, username: 'alice', home_relay: 'relay.example' });
    setNow(T0 + 10);
    expect(upsert({ pubkey_hex: A, username: '', home_relay: null })).toEqual({ pubkey_hex: A, username: 'alice', home_relay: 'relay.example', added_at: T0 });
    expect(upsert({ pubkey_hex: A, username: 'alicia' })).toMatchObject({ username: 'alicia', home_relay: 'relay.example', added_at: T0 });
    expect(upsert({ pubkey_hex: '', username: 'x' })).toBeNull();
    expect(JSON.parse(localStorage.getItem('sivra.contacts.v1') as string)).toHaveLength(1);
  });

  it('finds usernames case-insensitively, honouring a given relay only where one is known', () => {
    upsert({ pubkey_hex: A, username: 'bob', home_relay: 'one.example' });
    upsert({ pubkey_hex: B, username: 'bob', home_relay: null });
    upsert({ pubkey_hex: C, username: 'carol', home_relay: 'two.example' });
    expect(findByUsername('BOB ')?.pubkey_hex).toBe(A);
    expect(findByUsername('bob', 'two.example')?.pubkey_hex).toBe(B);
    expect(findByUsername('carol', 'one.example')).toBeNull();
    expect(findByUsername('  ')).toBeNull();
  });

  it('lists newest first and treats a non-array value as empty', () => {
    upsert({ pubkey_hex: A });
    setNow(T0 + 5);
    upsert({ pubkey_hex: B });
    expect(listContacts().map((e) => e.pubkey_hex)).toEqual([B, A]);

    localStorage.setItem('sivra.contacts.v1', JSON.stringify({ [A]: { pubkey_hex: A } }));
    expect(listContacts()).toEqual([]);
    expect(getByPubkey(A)).toBeNull();
    upsert({ pubkey_hex: C });
    expect(listContacts().map((e) => e.pubkey_hex)).toEqual([C]);
  });
});

describe('explicit contacts', () => {
  it('keeps the first added_at and the nickname unless a nickname argument is given', () => {
    expect(addToContacts({ pubkey_hex: A, username: 'alice', home_relay: 'r.example', nickname: 'Mum' })).toEqual({
      pubkey_hex: A, username: 'alice', home_relay: 'r.example', added_at: T0, nickname: 'Mum',
    });
    setNow(T0 + 100);
    expect(addToContacts({ pubkey_hex: A, username: 'alice' })).toMatchObject({ added_at: T0, nickname: 'Mum' });
    expect(addToContacts({ pubkey_hex: A, nickname: 'Mother' })).toMatchObject({ added_at: T0, nickname: 'Mother', username: 'alice' });
    expect(addToContacts({ pubkey_hex: A, nickname: '' })).toMatchObject({ nickname: null });
    expect(getByPubkey(A)).toMatchObject({ username: 'alice', home_relay: 'r.example' });
  });

  it('cuts nicknames to 80 characters, clears empty ones, and ignores non-contacts', () => {
    addToContacts({ pubkey_hex: A, username: 'alice' });
    expect(updateContactNickname(A, 'n'.repeat(100))?.nickname).toBe('n'.repeat(80));
    expect(updateContactNickname(A, '')?.nickname).toBeNull();
    expect(updateContactNickname(B, 'x')).toBeNull();
    expect(localStorage.getItem('sivra.contacts_explicit.v1')).not.toContain(B);
  });

  it('searches usernames and nicknames and sorts newest first', () => {
    addToContacts({ pubkey_hex: A, username: 'alice', nickname: 'Sister' });
    setNow(T0 + 1);
    addToContacts({ pubkey_hex: B, username: 'bobby' });
    setNow(T0 + 2);
    addToContacts({ pubkey_hex: C, username: null, nickname: 'Plumber Bob' });
    expect(listExplicitContacts().map((c) => c.pubkey_hex)).toEqual([C, B, A]);
    expect(searchExplicitContacts(' BOB').map((c) => c.pubkey_hex)).toEqual([C, B]);
    expect(searchExplicitContacts('sis').map((c) => c.pubkey_hex)).toEqual([A]);
    expect(searchExplicitContacts('')).toHaveLength(3);
  });
});

describe('block list', () => {
  it('blocking drops the explicit contact but keeps the directory; unblocking does not restore it', () => {
    addToContacts({ pubkey_hex: A, username: 'alice' });
    setNow(T0 + 7);
    blockPeer(A);
    expect(isBlocked(A)).toBe(true);
    expect(isInContacts(A)).toBe(false);
    expect(listExplicitContacts()).toEqual([]);
    expect(listContacts().map((e) => e.pubkey_hex)).toEqual([A]);
    expect(listBlocked()).toEqual([{ pubkey_hex: A, added_at: T0 + 7 }]);
    expect(unblockPeer(A)).toBe(true);
    expect(isBlocked(A)).toBe(false);
    expect(isInContacts(A)).toBe(false);
  });

  it('removing what is not there returns false without writing', () => {
    const setItem = vi.spyOn(localStorage, 'setItem');
    expect(removeFromContacts(A)).toBe(false);
    expect(unblockPeer(A)).toBe(false);
    expect(isBlocked('')).toBe(false);
    blockPeer('');
    expect(setItem).not.toHaveBeenCalled();
  });

  it('lists entries without a time as 0, last', () => {
    localStorage.setItem('sivra.blocked.v1', JSON.stringify({ [A]: {}, [B]: { added_at: 5 } }));
    expect(listBlocked()).toEqual([{ pubkey_hex: B, added_at: 5 }, { pubkey_hex: A, added_at: 0 }]);
  });

  it('a failed write is logged and does not raise; the wipe removes all three records', () => {
    const warnings = captureWarnings();
    addToContacts({ pubkey_hex: A, username: 'alice' });
    blockPeer(B);
    const lift = limitStorageTo(0);
    expect(() => addToContacts({ pubkey_hex: C, username: 'carol' })).not.toThrow();
    expect(warnings).toHaveBeenCalledWith('contacts save failed:', expect.any(DOMException));
    expect(isInContacts(C)).toBe(false);
    lift();
    localStorage.setItem('other.key', '1');
    wipeContactsAndBlocked();
    expect(Object.keys(localStorage)).toEqual(['other.key']);
  });
});

describe('parseUserAddress', () => {
  it.each([
    ['alice', { username: 'alice', relay: null }],
    [' @Alice_1 ', { username: 'alice_1', relay: null }],
    ['@bob@Relay.Example.ORG', { username: 'bob', relay: 'relay.example.org' }],
    ['bob@my-relay.example', { username: 'bob', relay: 'my-relay.example' }],
    ['a23456789012345678_z', { username: 'a23456789012345678_z', relay: null }],
  ])('accepts %j', (input, expected) => {
    expect(parseUserAddress(input)).toEqual(expected);
  });

  it.each([
    ['', 'пуста адреса'],
    ['   ', 'пуста адреса'],
    [null, 'пуста адреса'],
    [42, 'пуста адреса'],
    ['@', 'Некоректний юзернейм'],
    ['ab', 'Некоректний юзернейм'],
    ['1abc', 'Некоректний юзернейм'],
    ['a234567890123456789_z', 'Некоректний юзернейм'],
    ['al-ice', 'Некоректний юзернейм'],
    ['@@bob', 'Некоректний юзернейм'],
    ['bob@localhost', 'Некоректний адрес relay'],
    ['bob@-relay.example', 'Некоректний адрес relay'],
    ['bob@relay-.example', 'Некоректний адрес relay'],
    ['bob@relay..example', 'Некоректний адрес relay'],
    ['bob@relay.example@x.y', 'Некоректний адрес relay'],
    ['bob@relay.example/path', 'Некоректний адрес relay'],
  ])('refuses %j with %j', (input, message) => {
    expect(() => parseUserAddress(input)).toThrow(message);
  });
});
