import { describe, expect, it } from 'vitest';
import { createNavHistory } from '../../../src/app/navHistory';
import { newChatParams } from '../../../src/app/routes';
import { parseHash } from '../../../src/app/routeState';

describe('route state from the location hash', () => {
  it.each([
    ['', 'splash', null, 'splash'],
    ['#', 'splash', null, 'splash'],
    ['#chats', 'chats', null, 'chats'],
    ['#chat/ab12', 'chat', 'ab12', 'chat/ab12'],
    ['#chat/', 'chat', null, 'chat/'],
    ['#newchat?u=alice', 'newchat', 'u=alice', 'newchat?u=alice'],
    ['#join?t=abc', 'join', 't=abc', 'join?t=abc'],
    ['#dms-detail/42?x=1', 'dms-detail', '42', 'dms-detail/42?x=1'],
    ['chat/k', 'chat', 'k', 'chat/k'],
  ])('%s', (hash, route, routeArg, screenKey) => {
    expect(parseHash(hash)).toEqual({ route, routeArg, screenKey });
  });

  it('reads the new-chat link parameters, percent-decoded', () => {
    expect(newChatParams('u=alice')).toEqual({ username: 'alice' });
    expect(newChatParams('p=ab%20cd&u=x')).toEqual({ username: 'x', pubkey: 'ab cd' });
    expect(newChatParams(null)).toEqual({});
    expect(newChatParams('garbage')).toEqual({});
  });
});

describe('navigation direction', () => {
  it('goes forward, forward, back for chats → chat A → peer A → chat A', () => {
    const nav = createNavHistory();
    expect(nav.visit('chats')).toBe('none');
    expect(nav.visit('chat/a')).toBe('forward');
    expect(nav.visit('peer/a')).toBe('forward');
    expect(nav.visit('chat/a')).toBe('back');
    expect(nav.entries()).toEqual(['chats', 'chat/a']);
  });

  it('resets on chats, welcome and splash, and does not repeat the last entry', () => {
    const nav = createNavHistory();
    nav.visit('chat/a');
    nav.visit('settings');
    expect(nav.visit('welcome')).toBe('none');
    expect(nav.entries()).toEqual(['welcome']);
    expect(nav.visit('create')).toBe('forward');
    expect(nav.visit('create')).toBe('forward');
    expect(nav.entries()).toEqual(['welcome', 'create']);
    expect(nav.visit('')).toBe('none');
  });
});
