import type { ChannelState, EnvelopeAnnouncement, LiveChannelHandlers } from '../lib/liveChannel';

// What the root does with everything the live channel announces: process
// each envelope, acknowledge what is safely handled, announce changes to the
// screens, and sound and notify for new incoming messages. Every handler
// catches its own failures, so one bad envelope never stops the channel.
//
// An envelope whose processing failed is never acknowledged: the relay keeps
// it and delivers it again with the next catch-up. This matters most when
// the device store is full and a message could not be filed.

export type Logger = Pick<Console, 'info' | 'warn' | 'error'>;

/** A filed direct or group message as the inbound pipeline returns it. */
export type FiledMessage = {
  direction?: string;
  peer_pubkey?: string;
  text?: string | null;
  [field: string]: unknown;
};

export type MailResult = { __mail: true; envelope_id?: string; isNew?: boolean; [field: string]: unknown };

export type ConsumerDeps = {
  seed: Uint8Array;
  myPubkeyHex: string;
  processIncomingEnvelope(args: {
    envMeta: EnvelopeAnnouncement;
    seed: Uint8Array;
    myPubkeyHex: string;
  }): Promise<unknown>;
  ack(envelopeId: string): void;
  /** Sound and notification for one newly filed incoming message. */
  notifyIncoming(result: FiledMessage): void;
  playMessageSound(): void;
  emitConv(peerPubkey: string): void;
  emitGroup(groupId: string, gone?: boolean): void;
  emitMail(result: unknown): void;
  removeMessageByEnvelope(peer: string, envelopeId: string): unknown;
  markOutgoingRead(peer: string, envelopeId: string): unknown;
  /** Group store hooks; absent until groups are kept on this device. */
  removeGroupMessageByEnvelope?(groupId: string, envelopeId: string): unknown;
  recordGroupReadReceipt?(groupId: string, envelopeId: string, readerPubkey: string): unknown;
  deleteGroupLocal?(groupId: string): unknown;
  /** The current hash without "#". */
  currentRoute(): string;
  navigate(route: string): void;
  onState(state: ChannelState): void;
  /** An envelope could not be processed (it stays on the relay). */
  onProcessingFailed?(err: unknown): void;
  /** An envelope was processed and acknowledged. */
  onProcessed?(): void;
  log: Logger;
};

export function isMailResult(result: unknown): result is MailResult {
  return typeof result === 'object' && result !== null && (result as MailResult).__mail === true;
}

/** An envelope the pipeline left for later (its kind is not handled on this device yet). */
export function isDeferredResult(result: unknown): boolean {
  return typeof result === 'object' && result !== null && (result as { __deferred?: unknown }).__deferred === true;
}

function asFiledMessage(result: unknown): FiledMessage | null {
  return typeof result === 'object' && result !== null && !isMailResult(result) && !isDeferredResult(result)
    ? (result as FiledMessage)
    : null;
}

function envelopeIdOf(envMeta: EnvelopeAnnouncement): string | null {
  const id = envMeta?.envelope_id;
  return typeof id === 'string' && id !== '' ? id : null;
}

function groupIdOf(envMeta: EnvelopeAnnouncement): string | null {
  const id = envMeta?.group_id;
  return typeof id === 'string' && id !== '' ? id : null;
}

export function createInboxHandlers(deps: ConsumerDeps): LiveChannelHandlers {
  const { seed, myPubkeyHex, log } = deps;

  const process = (envMeta: EnvelopeAnnouncement) =>
    deps.processIncomingEnvelope({ envMeta, seed, myPubkeyHex });

  const acknowledge = (envMeta: EnvelopeAnnouncement) => {
    const id = envelopeIdOf(envMeta);
    if (id) deps.ack(id);
    deps.onProcessed?.();
  };

  async function onCatchup(envelopes: EnvelopeAnnouncement[]) {
    const peers = new Set<string>();
    const groups = new Set<string>();
    for (const envMeta of Array.isArray(envelopes) ? envelopes : []) {
      try {
        const result = await process(envMeta);
        if (isMailResult(result)) {
          deps.emitMail(result);
          continue;
        }
        if (isDeferredResult(result)) continue;
        acknowledge(envMeta);
        const filed = asFiledMessage(result);
        if (filed && typeof filed.peer_pubkey === 'string' && filed.peer_pubkey) peers.add(filed.peer_pubkey);
        const groupId = groupIdOf(envMeta);
        if (groupId) groups.add(groupId);
      } catch (err) {
        log.error('catchup failed:', err);
        deps.onProcessingFailed?.(err);
      }
    }
    for (const peer of peers) deps.emitConv(peer);
    for (const groupId of groups) deps.emitGroup(groupId);
  }

  async function onNew(envMeta: EnvelopeAnnouncement) {
    try {
      const result = await process(envMeta);
      if (isMailResult(result)) {
        if (result.isNew) deps.playMessageSound();
        deps.emitMail(result);
        return;
      }
      if (isDeferredResult(result)) return;
      acknowledge(envMeta);
      const filed = asFiledMessage(result);
      if (!filed) return;
      const incoming = filed.direction !== 'out';
      if (typeof filed.peer_pubkey === 'string' && filed.peer_pubkey) deps.emitConv(filed.peer_pubkey);
      else {
        const groupId = groupIdOf(envMeta);
        if (groupId) deps.emitGroup(groupId);
      }
      if (incoming) deps.notifyIncoming(filed);
    } catch (err) {
      log.error('new failed:', err);
      deps.onProcessingFailed?.(err);
    }
  }

  function onDeleted({ envelopeId, by, groupId }: { envelopeId: string; by: string; groupId: string | null }) {
    try {
      if (groupId) {
        if (deps.removeGroupMessageByEnvelope?.(groupId, envelopeId)) deps.emitGroup(groupId);
      } else if (by) {
        if (deps.removeMessageByEnvelope(by, envelopeId)) deps.emitConv(by);
      }
    } catch (err) {
      log.error('onDeleted handler failed:', err);
    }
  }

  function onRead({
    envelopeId,
    readerPubkey,
    groupId,
  }: {
    envelopeId: string;
    readerPubkey: string;
    groupId: string | null;
  }) {
    try {
      if (groupId) {
        if (deps.recordGroupReadReceipt?.(groupId, envelopeId, readerPubkey)) deps.emitGroup(groupId);
      } else if (readerPubkey) {
        if (deps.markOutgoingRead(readerPubkey, envelopeId)) deps.emitConv(readerPubkey);
      }
    } catch (err) {
      log.error('onRead handler failed:', err);
    }
  }

  function onGroupGone({ groupId }: { groupId: string; by: string | null }) {
    try {
      deps.deleteGroupLocal?.(groupId);
      deps.emitGroup(groupId, true);
      const route = deps.currentRoute();
      if (route === 'group/' + groupId || route === 'groupinfo/' + groupId) deps.navigate('chats');
    } catch (err) {
      log.error('onGroupGone handler failed:', err);
    }
  }

  function onState(state: ChannelState) {
    log.info('inbox state:', state);
    deps.onState(state);
  }

  return { onCatchup, onNew, onDeleted, onRead, onGroupGone, onState };
}
