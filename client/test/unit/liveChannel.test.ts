import { describe, expect, it, vi } from 'vitest';
import { createLiveChannel, inboxUrl, type LiveChannelHandlers, type SocketLike } from '../../src/lib/liveChannel';

class FakeSocket implements SocketLike {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: string[] = [];
  onopen: ((e: unknown) => void) | null = null;
  onmessage: ((e: { data: unknown }) => void) | null = null;
  onerror: ((e: unknown) => void) | null = null;
  onclose: ((e: unknown) => void) | null = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string) {
    this.sent.push(data);
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  fail() {
    this.readyState = 3;
    this.onerror?.({});
    this.onclose?.({});
  }
  frame(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }
}

function harness(handlers: LiveChannelHandlers = {}) {
  FakeSocket.all = [];
  const timers: { ms: number; run: () => void; cancelled: boolean }[] = [];
  const states: string[] = [];
  const log = { info: vi.fn(), warn: vi.fn(), error: vi.fn() };
  let token = 't1';
  const channel = createLiveChannel({
    url: () => inboxUrl('https://relay.example', token),
    handlers: { ...handlers, onState: (s) => states.push(s) },
    setTimeout: (run, ms) => {
      const timer = { ms, run, cancelled: false };
      timers.push(timer);
      return timer;
    },
    clearTimeout: (t) => {
      (t as { cancelled: boolean }).cancelled = true;
    },
    WebSocketImpl: FakeSocket,
    log,
  });
  const fire = () => {
    const timer = timers.filter((t) => !t.cancelled).at(-1)!;
    timer.cancelled = true;
    timer.run();
  };
  return { channel, timers, states, log, fire, setToken: (t: string) => (token = t), socket: () => FakeSocket.all.at(-1)! };
}

describe('live channel', () => {
  it('derives ws and wss addresses with the token percent-encoded', () => {
    expect(inboxUrl('http://127.0.0.1:9000', 'a b')).toBe('ws://127.0.0.1:9000/ws/v1/inbox?token=a%20b');
    expect(inboxUrl('https://relay.example', 'x')).toBe('wss://relay.example/ws/v1/inbox?token=x');
  });

  it('waits 1, 2, 5, 10, 30, 30 s after failures and 1 s again after a successful opening', () => {
    const h = harness();
    h.channel.start();
    const waits: number[] = [];
    for (let i = 0; i < 6; i++) {
      h.socket().fail();
      waits.push(h.timers.at(-1)!.ms / 1000);
      h.fire();
    }
    expect(waits).toEqual([1, 2, 5, 10, 30, 30]);
    expect(h.log.info).toHaveBeenCalledWith('inbox WS reconnect in 30s (attempt 6)');
    h.socket().open();
    h.socket().fail();
    expect(h.timers.at(-1)!.ms).toBe(1000);
    expect(h.states.slice(0, 4)).toEqual(['connecting', 'error', 'closed', 'connecting']);
  });

  it('builds the address afresh on every attempt', () => {
    const h = harness();
    h.channel.start();
    h.setToken('t2');
    h.socket().fail();
    h.fire();
    expect(FakeSocket.all.map((s) => s.url)).toEqual([
      'wss://relay.example/ws/v1/inbox?token=t1',
      'wss://relay.example/ws/v1/inbox?token=t2',
    ]);
  });

  it('does not reconnect after stop during the wait, and reports closed', () => {
    const h = harness();
    h.channel.start();
    h.socket().fail();
    h.channel.stop();
    expect(h.timers.every((t) => t.cancelled)).toBe(true);
    expect(FakeSocket.all).toHaveLength(1);
    expect(h.channel.state()).toBe('closed');
  });

  it('does not open a second socket while one is connecting or open', () => {
    const h = harness();
    h.channel.start();
    h.channel.start();
    h.socket().open();
    h.channel.start();
    expect(FakeSocket.all).toHaveLength(1);
  });

  it('a socket closed by stop does not schedule anything', () => {
    const h = harness();
    h.channel.start();
    const first = h.socket();
    first.open();
    h.channel.stop();
    first.onclose?.({});
    expect(h.timers).toHaveLength(0);
  });

  it('dispatches frames, answers each ping once and tolerates bad frames', () => {
    const onCatchup = vi.fn();
    const onNew = vi.fn();
    const onDeleted = vi.fn();
    const onRead = vi.fn();
    const onGroupGone = vi.fn();
    const h = harness({ onCatchup, onNew, onDeleted, onRead, onGroupGone });
    h.channel.start();
    const socket = h.socket();
    socket.open();
    socket.frame('not json');
    socket.frame('[1,2]');
    socket.frame({ type: 'catchup' });
    socket.frame({ type: 'catchup', envelopes: [{ envelope_id: 'e1' }] });
    socket.frame({ type: 'new', envelope: { envelope_id: 'e2' } });
    socket.frame({ type: 'deleted', envelope_id: 'e3', by: 'p' });
    socket.frame({ type: 'read', envelope_id: 'e4', reader: 'r', group_id: 'g' });
    socket.frame({ type: 'group_gone', group_id: 'g' });
    socket.frame({ type: 'ping' });
    socket.frame({ type: 'error', detail: 'x' });
    socket.frame({ type: 'mystery' });
    socket.onmessage?.({ data: new TextEncoder().encode('{"type":"ping"}') });

    expect(onCatchup.mock.calls).toEqual([[[]], [[{ envelope_id: 'e1' }]]]);
    expect(onNew).toHaveBeenCalledWith({ envelope_id: 'e2' });
    expect(onDeleted).toHaveBeenCalledWith({ envelopeId: 'e3', by: 'p', groupId: null });
    expect(onRead).toHaveBeenCalledWith({ envelopeId: 'e4', readerPubkey: 'r', groupId: 'g' });
    expect(onGroupGone).toHaveBeenCalledWith({ groupId: 'g', by: null });
    expect(socket.sent).toEqual(['{"type":"pong"}', '{"type":"pong"}']);
    expect(h.log.warn).toHaveBeenCalledWith('WS bad message:', 'not json');
    expect(h.log.warn).toHaveBeenCalledWith('inbox WS error:', 'x');
    expect(h.log.warn).toHaveBeenCalledWith('inbox WS unknown msg:', { type: 'mystery' });
    expect(h.channel.state()).toBe('open');
  });

  it('a failing handler is logged and the channel goes on', async () => {
    const h = harness({
      onNew: () => {
        throw new Error('boom');
      },
      onCatchup: async () => {
        throw new Error('later boom');
      },
    });
    h.channel.start();
    h.socket().open();
    h.socket().frame({ type: 'new', envelope: {} });
    h.socket().frame({ type: 'catchup', envelopes: [] });
    await Promise.resolve();
    await Promise.resolve();
    expect(h.log.error).toHaveBeenCalledTimes(2);
    h.socket().frame({ type: 'ping' });
    expect(h.socket().sent).toEqual(['{"type":"pong"}']);
  });

  it('acknowledges only while the socket is open', () => {
    const h = harness();
    h.channel.ack('e0');
    h.channel.start();
    h.channel.ack('e1');
    h.socket().open();
    h.channel.ack('e2');
    expect(h.socket().sent).toEqual(['{"type":"ack","envelope_id":"e2"}']);
  });

  it('counts a socket that cannot be created as a failed attempt', () => {
    FakeSocket.all = [];
    const timers: number[] = [];
    const channel = createLiveChannel({
      url: () => 'ws://x',
      handlers: {},
      setTimeout: (_run, ms) => timers.push(ms),
      WebSocketImpl: class {
        constructor() {
          throw new SyntaxError('bad url');
        }
      } as never,
      log: { info: vi.fn(), warn: vi.fn(), error: vi.fn() },
    });
    channel.start();
    expect(timers).toEqual([1000]);
    expect(channel.state()).toBe('closed');
  });
});
