import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createSoundPlayer } from '../../src/lib/sound';
import { MemoryStorage } from '../support/memoryStorage';

// Minimal Notifications API for Node.
class FakeNotification {
  static permission: NotificationPermission = 'granted';
  static shown: FakeNotification[] = [];
  static requestPermission = vi.fn(async () => 'granted' as NotificationPermission);
  onclick: (() => void) | null = null;
  closed = false;
  constructor(
    public title: string,
    public options: NotificationOptions,
  ) {
    FakeNotification.shown.push(this);
  }
  close() {
    this.closed = true;
  }
}

function fakeContext() {
  const oscillators: { freq: number; start: number; stop: number }[] = [];
  const ctx = {
    state: 'running',
    currentTime: 10,
    destination: {},
    resume: vi.fn(async () => undefined),
    createGain: () => ({
      gain: { setValueAtTime() {}, linearRampToValueAtTime() {}, exponentialRampToValueAtTime() {} },
      connect() {},
    }),
    createOscillator: () => {
      const osc = { freq: 0, start: 0, stop: 0 };
      oscillators.push(osc);
      return {
        type: 'sine',
        frequency: { setValueAtTime: (f: number) => (osc.freq = f) },
        connect() {},
        start: (t: number) => (osc.start = t),
        stop: (t: number) => (osc.stop = t),
      };
    },
  };
  return { ctx: ctx as unknown as AudioContext, oscillators };
}

describe('message sound', () => {
  it('plays two notes at most once per 2 s and only when wanted', () => {
    let now = 0;
    let enabled = true;
    const { ctx, oscillators } = fakeContext();
    const created = vi.fn(() => ctx);
    const player = createSoundPlayer({ enabled: () => enabled, now: () => now, createContext: created });

    player.play(); // t = 0 → plays
    now = 1500;
    player.play(); // 1.5 s later → skipped
    now = 2500;
    player.play(); // 2.5 s after the first → plays
    enabled = false;
    now = 9000;
    player.play(); // switched off → nothing

    expect(oscillators.map((o) => o.freq)).toEqual([740, 932, 740, 932]);
    expect(oscillators[1].start - oscillators[0].start).toBeCloseTo(0.09);
    expect(oscillators[0].stop - oscillators[0].start).toBeCloseTo(0.25);
    expect(created).toHaveBeenCalledTimes(1);
  });

  it('swallows audio failures and still counts the attempt', () => {
    let now = 0;
    const createContext = vi.fn(() => {
      throw new Error('no audio');
    });
    const player = createSoundPlayer({ enabled: () => true, now: () => now, createContext });
    expect(() => player.play()).not.toThrow();
    now = 1000;
    player.play();
    expect(createContext).toHaveBeenCalledTimes(1);
  });
});

describe('message notifications', () => {
  let visibility = 'hidden';
  beforeEach(() => {
    vi.resetModules();
    FakeNotification.shown = [];
    FakeNotification.permission = 'granted';
    visibility = 'hidden';
    vi.stubGlobal('localStorage', new MemoryStorage());
    vi.stubGlobal('Notification', FakeNotification);
    vi.stubGlobal('document', {
      get visibilityState() {
        return visibility;
      },
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('shows a silent, tagged notification only when wanted, allowed and the window is hidden', async () => {
    const n = await import('../../src/lib/notifications');
    const pubkey = 'ab'.repeat(32);
    const show = () => n.showMessageNotification({ title: '@vasya', body: 'привіт', peerPubkey: pubkey });

    show(); // preference off
    n.setNotificationsEnabled(true);
    visibility = 'visible';
    show(); // window visible
    FakeNotification.permission = 'denied';
    visibility = 'hidden';
    show(); // not allowed
    expect(FakeNotification.shown).toHaveLength(0);

    FakeNotification.permission = 'granted';
    const onClick = vi.fn();
    n.showMessageNotification({ title: '@vasya', body: 'привіт', peerPubkey: pubkey, onClick });
    expect(FakeNotification.shown).toHaveLength(1);
    const shown = FakeNotification.shown[0];
    expect(shown.title).toBe('@vasya');
    expect(shown.options).toMatchObject({
      body: 'привіт',
      icon: '/web/icon-192.png',
      silent: true,
      tag: 'sivra-' + pubkey.slice(0, 16),
    });
    shown.onclick?.();
    expect(onClick).toHaveBeenCalledOnce();
    expect(shown.closed).toBe(true);
  });

  it('reads switches and permission defensively', async () => {
    const n = await import('../../src/lib/notifications');
    expect(n.isNotificationsEnabled()).toBe(false);
    localStorage.setItem('sivra.notif_enabled.v1', 'yes');
    expect(n.isNotificationsEnabled()).toBe(false);
    n.setNotificationsEnabled(true);
    expect(localStorage.getItem('sivra.notif_enabled.v1')).toBe('true');

    FakeNotification.permission = 'denied';
    expect(await n.requestNotificationPermission()).toBe('denied');
    FakeNotification.permission = 'default';
    expect(await n.requestNotificationPermission()).toBe('granted');
    vi.stubGlobal('Notification', undefined);
    expect(n.notificationPermission()).toBe('unsupported');
    expect(await n.requestNotificationPermission()).toBe('unsupported');
  });

  it('cuts long bodies to 100 characters', async () => {
    const n = await import('../../src/lib/notifications');
    expect(n.notificationBody('а'.repeat(100))).toBe('а'.repeat(100));
    expect(n.notificationBody('а'.repeat(101))).toBe('а'.repeat(100) + '…');
  });
});
