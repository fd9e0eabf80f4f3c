// The live channel: one WebSocket to the relay that announces queued and new
// envelopes and the relay's notices, with acknowledgements going back. A
// wanted channel reconnects after 1, 2, 5, 10 and then every 30 seconds.
import { currentRelayBase } from './relayConfig';
import { currentSessionToken } from './relay';

export type ChannelState = 'closed' | 'connecting' | 'open' | 'error';

/** An envelope announcement as the relay sends it; the inbound pipeline reads its fields. */
export type EnvelopeAnnouncement = Record<string, unknown> & { envelope_id?: string };

export type LiveChannelHandlers = {
  onCatchup?(envelopes: EnvelopeAnnouncement[]): unknown;
  onNew?(envelope: EnvelopeAnnouncement): unknown;
  onDeleted?(notice: { envelopeId: string; by: string; groupId: string | null }): unknown;
  onRead?(notice: { envelopeId: string; readerPubkey: string; groupId: string | null }): unknown;
  onGroupGone?(notice: { groupId: string; by: string | null }): unknown;
  onState?(state: ChannelState): unknown;
};

/** The part of the WebSocket interface the channel uses. */
export interface SocketLike {
  readyState: number;
  send(data: string): void;
  close(): void;
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { data: unknown }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  onclose: ((event: unknown) => void) | null;
}

export type WebSocketConstructor = new (url: string) => SocketLike;

export type Logger = Pick<Console, 'info' | 'warn' | 'error'>;

export type LiveChannelOptions = {
  /** Builds the address afresh for every attempt (a new log-in brings a new token). */
  url?: () => string;
  handlers: LiveChannelHandlers;
  now?: () => number;
  setTimeout?: (callback: () => void, ms: number) => unknown;
  clearTimeout?: (handle: unknown) => void;
  WebSocketImpl?: WebSocketConstructor;
  log?: Logger;
};

export type LiveChannel = {
  start(): void;
  stop(): void;
  ack(envelopeId: string): void;
  state(): ChannelState;
  /** Time (from `now`) of the last frame received, or null. */
  lastFrameAt(): number | null;
};

export const RECONNECT_DELAYS_S = [1, 2, 5, 10, 30] as const;

const OPEN = 1;
const CONNECTING = 0;

/** Delay before the next attempt after `failedAttempts` failures since the last opening. */
export function reconnectDelaySeconds(failedAttempts: number): number {
  const index = Math.min(Math.max(0, failedAttempts), RECONNECT_DELAYS_S.length - 1);
  return RECONNECT_DELAYS_S[index];
}

/** The live-channel address for a relay base and session token. */
export function inboxUrl(relayBase: string, token: string): string {
  return `${relayBase.replace(/^http/, 'ws')}/ws/v1/inbox?token=${encodeURIComponent(token)}`;
}

function frameText(data: unknown): string | null {
  if (typeof data === 'string') return data;
  try {
    if (data instanceof ArrayBuffer || ArrayBuffer.isView(data)) return new TextDecoder().decode(data as ArrayBuffer);
  } catch {
    return null;
  }
  return null;
}

function text(value: unknown): string | null {
  return typeof value === 'string' && value !== '' ? value : null;
}

export function createLiveChannel(options: LiveChannelOptions): LiveChannel {
  const handlers = options.handlers;
  const buildUrl = options.url ?? (() => inboxUrl(currentRelayBase(), currentSessionToken()));
  const now = options.now ?? Date.now;
  const schedule = options.setTimeout ?? ((callback, ms) => globalThis.setTimeout(callback, ms));
  const cancel = options.clearTimeout ?? ((handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>));
  const log = options.log ?? console;
  const SocketImpl = options.WebSocketImpl ?? (globalThis as { WebSocket?: WebSocketConstructor }).WebSocket;

  let wanted = false;
  let socket: SocketLike | null = null;
  let failedAttempts = 0;
  let reconnectTimer: unknown = null;
  let state: ChannelState = 'closed';
  let lastFrame: number | null = null;

  // Handlers run without waiting for one another; their failures are logged, never fatal.
  function call(name: keyof LiveChannelHandlers, run: () => unknown): void {
    try {
      const result = run();
      if (result && typeof (result as Promise<unknown>).then === 'function') {
        (result as Promise<unknown>).then(undefined, (err) => log.error(`inbox handler ${name} failed:`, err));
      }
    } catch (err) {
      log.error(`inbox handler ${name} failed:`, err);
    }
  }

  function report(next: ChannelState): void {
    state = next;
    call('onState', () => handlers.onState?.(next));
  }

  function onClosed(closing: SocketLike): void {
    if (socket !== closing) return;
    socket = null;
    if (!wanted) return;
    report('closed');
    const delay = reconnectDelaySeconds(failedAttempts);
    failedAttempts += 1;
    log.info(`inbox WS reconnect in ${delay}s (attempt ${failedAttempts})`);
    reconnectTimer = schedule(() => {
      reconnectTimer = null;
      connect();
    }, delay * 1000);
  }

  function dispatch(frame: Record<string, unknown>, from: SocketLike): void {
    switch (frame.type) {
      case 'catchup': {
        const envelopes = Array.isArray(frame.envelopes) ? (frame.envelopes as EnvelopeAnnouncement[]) : [];
        call('onCatchup', () => handlers.onCatchup?.(envelopes));
        return;
      }
      case 'new':
        if (typeof frame.envelope === 'object' && frame.envelope !== null) {
          const envelope = frame.envelope as EnvelopeAnnouncement;
          call('onNew', () => handlers.onNew?.(envelope));
        } else {
          log.warn('inbox WS unknown msg:', frame);
        }
        return;
      case 'deleted':
        call('onDeleted', () =>
          handlers.onDeleted?.({
            envelopeId: String(frame.envelope_id ?? ''),
            by: String(frame.by ?? ''),
            groupId: text(frame.group_id),
          }),
        );
        return;
      case 'read':
        call('onRead', () =>
          handlers.onRead?.({
            envelopeId: String(frame.envelope_id ?? ''),
            readerPubkey: String(frame.reader ?? ''),
            groupId: text(frame.group_id),
          }),
        );
        return;
      case 'group_gone':
        call('onGroupGone', () =>
          handlers.onGroupGone?.({ groupId: String(frame.group_id ?? ''), by: text(frame.by) }),
        );
        return;
      case 'ping':
        if (from.readyState === OPEN) {
          try {
            from.send(JSON.stringify({ type: 'pong' }));
          } catch (err) {
            log.warn('inbox WS pong failed:', err);
          }
        }
        return;
      case 'error':
        log.warn('inbox WS error:', frame.detail);
        return;
      default:
        log.warn('inbox WS unknown msg:', frame);
    }
  }

  function connect(): void {
    if (!wanted) return;
    report('connecting');
    let opened: SocketLike;
    try {
      if (!SocketImpl) throw new Error('WebSocket unavailable');
      opened = new SocketImpl(buildUrl());
    } catch (err) {
      // A socket that cannot even be created counts as a failed attempt.
      log.warn('inbox WS connect failed:', err);
      const placeholder = { readyState: 3 } as SocketLike;
      socket = placeholder;
      report('error');
      onClosed(placeholder);
      return;
    }
    socket = opened;
    opened.onopen = () => {
      if (socket !== opened) return;
      failedAttempts = 0;
      report('open');
    };
    opened.onmessage = (event) => {
      if (socket !== opened) return;
      lastFrame = now();
      const raw = frameText(event?.data);
      let frame: unknown;
      try {
        frame = raw === null ? undefined : JSON.parse(raw);
      } catch {
        frame = undefined;
      }
      if (typeof frame !== 'object' || frame === null || Array.isArray(frame)) {
        log.warn('WS bad message:', raw);
        return;
      }
      dispatch(frame as Record<string, unknown>, opened);
    };
    opened.onerror = () => {
      if (socket !== opened) return;
      report('error');
    };
    opened.onclose = () => onClosed(opened);
  }

  return {
    start() {
      wanted = true;
      if (socket && (socket.readyState === OPEN || socket.readyState === CONNECTING)) return;
      if (reconnectTimer !== null) {
        cancel(reconnectTimer);
        reconnectTimer = null;
      }
      connect();
    },
    stop() {
      wanted = false;
      if (reconnectTimer !== null) {
        cancel(reconnectTimer);
        reconnectTimer = null;
      }
      const closing = socket;
      socket = null;
      if (closing) {
        try {
          closing.close();
        } catch {
          // Already closing or closed.
        }
      }
      report('closed');
    },
    ack(envelopeId: string) {
      if (!socket || socket.readyState !== OPEN || !envelopeId) return;
      try {
        socket.send(JSON.stringify({ type: 'ack', envelope_id: envelopeId }));
      } catch (err) {
        log.warn('inbox WS ack failed:', err);
      }
    },
    state: () => state,
    lastFrameAt: () => lastFrame,
  };
}
