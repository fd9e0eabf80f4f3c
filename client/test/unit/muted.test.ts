import 'fake-indexeddb/auto';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  clearAllMutes,
  clearMute,
  dmMuteKey,
  formatMuteRemaining,
  getMute,
  groupMuteKey,
  listMutes,
  MUTED_DB,
  MUTED_STORE,
  setMute,
} from '../../src/lib/muted';

const HOUR = 3_600_000;

function rawRecords(): Promise<unknown[]> {
  return new Promise((resolve, reject) => {
    const open = indexedDB.open(MUTED_DB, 1);
    open.onsuccess = () => {
      const db = open.result;
      const req = db.transaction(MUTED_STORE).objectStore(MUTED_STORE).getAll();
      req.onsuccess = () => {
        db.close();
        resolve(req.result);
      };
      req.onerror = () => reject(req.error);
    };
    open.onerror = () => reject(open.error);
  });
}

describe('mute list', () => {
  beforeEach(async () => {
    await clearAllMutes();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it('builds keys only from non-empty names', () => {
    expect(dmMuteKey('vasya')).toBe('dm:vasya');
    expect(groupMuteKey('6f1c')).toBe('group:6f1c');
    expect(dmMuteKey(null)).toBeNull();
    expect(dmMuteKey('')).toBeNull();
    expect(groupMuteKey(undefined)).toBeNull();
  });

  it('stores, reads and clears a timed and a permanent mute', async () => {
    await setMute('dm:vasya', HOUR);
    await setMute('group:g1', 'forever');
    const dm = await getMute('dm:vasya');
    expect(dm?.key).toBe('dm:vasya');
    expect(typeof dm?.until).toBe('number');
    expect(await getMute('group:g1')).toEqual({ key: 'group:g1', until: 'forever' });
    await clearMute('dm:vasya');
    expect(await getMute('dm:vasya')).toBeNull();
    expect((await listMutes()).map((m) => m.key)).toEqual(['group:g1']);
  });

  it('does nothing for a chat without a key', async () => {
    await setMute(dmMuteKey(null), 'forever');
    expect(await rawRecords()).toEqual([]);
    expect(await getMute(null)).toBeNull();
  });

  it('treats an ended mute as not muted and deletes its record', async () => {
    vi.useFakeTimers({ toFake: ['Date'] });
    vi.setSystemTime(new Date('2026-01-01T10:00:00Z'));
    await setMute('dm:old', HOUR);
    await setMute('dm:listed', HOUR);
    await setMute('dm:live', 2 * HOUR);
    vi.setSystemTime(new Date('2026-01-01T11:01:00Z'));
    expect(await getMute('dm:old')).toBeNull();
    expect((await listMutes()).map((m) => m.key)).toEqual(['dm:live']);
    // Deletion runs in the background; give it a moment to land.
    await vi.waitFor(async () => {
      expect(((await rawRecords()) as { key: string }[]).map((r) => r.key)).toEqual(['dm:live']);
    });
  });
});

describe('formatMuteRemaining', () => {
  const now = 1_000_000_000_000;
  it.each([
    ['forever', 'forever' as const, 'назавжди'],
    ['ended', now - 60_000, 'минув'],
    ['exactly now', now, 'минув'],
    ['30 s', now + 30_000, '1 хв'],
    ['29 s', now + 29_000, '0 хв'],
    ['59 min', now + 59 * 60_000, '59 хв'],
    ['90 min', now + 90 * 60_000, '2 год'],
    ['47 h', now + 47 * HOUR, '47 год'],
    ['49 h', now + 49 * HOUR, '2 дн'],
  ])('%s', (_name, until, expected) => {
    expect(formatMuteRemaining(until, now)).toBe(expected);
  });
});
