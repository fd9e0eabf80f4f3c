// Where the inbound pipeline hands over what the group and mail modules
// handle. Until those modules install their handlers, the defaults file
// nothing and answer "deferred", so the envelope is not acknowledged and the
// relay keeps it for a client that can handle it.
import type { EnvelopeAnnouncement } from './liveChannel';

/** A result that asks the consumer to leave the envelope unacknowledged on the relay. */
export type DeferredResult = { __deferred: true; envelope_id: string | null; reason: string };

export function deferred(envMeta: EnvelopeAnnouncement, reason: string): DeferredResult {
  const id = typeof envMeta.envelope_id === 'string' ? envMeta.envelope_id : null;
  return { __deferred: true, envelope_id: id, reason };
}

export function isDeferredResult(value: unknown): value is DeferredResult {
  return typeof value === 'object' && value !== null && (value as { __deferred?: unknown }).__deferred === true;
}

export type InboundContext = { envMeta: EnvelopeAnnouncement; seed: Uint8Array; myPubkeyHex: string };
export type ControlContext = { payload: Record<string, unknown>; senderPubkeyHex: string; seed: Uint8Array; myPubkeyHex: string };

export type InboundHooks = {
  /** A group envelope (`group_id` present); returns whatever the groups module files. */
  groupEnvelopeHook(context: InboundContext): unknown | Promise<unknown>;
  /** A mail envelope (`channel` "mail"); returns the mail result. */
  mailEnvelopeHook(context: InboundContext): unknown | Promise<unknown>;
  /** A "group_key" control message from a peer. */
  groupKeyHook(context: ControlContext): unknown | Promise<unknown>;
  /** A "group_key_request" control message from a peer. */
  groupKeyRequestHook(context: ControlContext): unknown | Promise<unknown>;
};

const defaults: InboundHooks = {
  groupEnvelopeHook: ({ envMeta }) => deferred(envMeta, 'group envelopes are not handled yet'),
  mailEnvelopeHook: ({ envMeta }) => deferred(envMeta, 'mail envelopes are not handled yet'),
  groupKeyHook: () => ({ __deferred: true, envelope_id: null, reason: 'group keys are not handled yet' }),
  groupKeyRequestHook: () => ({ __deferred: true, envelope_id: null, reason: 'group key requests are not handled yet' }),
};

const hooks: InboundHooks = { ...defaults };

/** Installs the handlers of the group and mail modules (called once at start-up). */
export function setInboundHooks(next: Partial<InboundHooks>): void {
  Object.assign(hooks, next);
}

/** Puts the default handlers back (tests). */
export function resetInboundHooks(): void {
  Object.assign(hooks, defaults);
}

export function inboundHooks(): Readonly<InboundHooks> {
  return hooks;
}
