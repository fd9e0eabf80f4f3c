// Feeds what the live channel announces to the inbound pipeline and decides,
// per envelope, whether to acknowledge it. An envelope is left on the relay
// (not acknowledged) when its message could not be filed, when its blob could
// not be fetched for a passing reason, for mail, and for envelopes whose
// module is not installed yet; the relay then delivers it again at the next
// catch-up. The application root supplies the effects (events, sound,
// notifications, the store-full notice).
import type { EnvelopeAnnouncement, LiveChannelHandlers } from './liveChannel';
import { processIncomingEnvelope, type IncomingResult } from './inbound';
import { isDeferredResult } from './inboundHooks';
import { handleDeletedNotice, handleReadNotice } from './relayNotices';
import { isStoreFullError } from './storeFullError';
import type { Message } from './message';

export type InboxConsumerOptions = {
  seed: Uint8Array;
  myPubkeyHex: string;
  ack(envelopeId: string): void;
  process?: typeof processIncomingEnvelope;
  /** After a catch-up batch (once per peer) or a new message. */
  onConversationChanged?(peerPubkey: string): void;
  onGroupChanged?(groupId: string, gone?: boolean): void;
  onMail?(result: unknown, isNewAnnouncement: boolean): void;
  /** A single new envelope filed this message (no call for catch-up). */
  onNewMessage?(message: Message, envMeta: EnvelopeAnnouncement): void;
  /** A message could not be filed because the store is full; called once per batch or envelope. */
  onStoreFull?(err: Error): void;
  onState?(state: string): void;
};

export function isMailResult(result: unknown): boolean {
  return typeof result === 'object' && result !== null && (result as { __mail?: unknown }).__mail === true;
}

function filedMessage(result: IncomingResult): Message | null {
  if (typeof result !== 'object' || result === null) return null;
  const message = result as Partial<Message>;
  return typeof message.id === 'string' && typeof message.direction === 'string' ? (message as Message) : null;
}

/** Whether the envelope that produced `result` may be acknowledged. */
export function mayAcknowledge(result: IncomingResult): boolean {
  return !isMailResult(result) && !isDeferredResult(result);
}

function envelopeIdOf(envMeta: EnvelopeAnnouncement): string {
  return typeof envMeta?.envelope_id === 'string' ? envMeta.envelope_id : '';
}

function groupIdOf(envMeta: EnvelopeAnnouncement): string | null {
  return typeof envMeta?.group_id === 'string' && envMeta.group_id !== '' ? envMeta.group_id : null;
}

export type InboxConsumer = Required<Pick<LiveChannelHandlers, 'onCatchup' | 'onNew' | 'onDeleted' | 'onRead' | 'onGroupGone' | 'onState'>> & {
  /** Resolves when every catch-up batch received so far is processed. */
  idle(): Promise<void>;
};

export function createInboxConsumer(options: InboxConsumerOptions): InboxConsumer {
  const process = options.process ?? processIncomingEnvelope;
  const { seed, myPubkeyHex } = options;
  // Catch-up batches run one after another, and the envelopes of each in order.
  let catchupChain: Promise<void> = Promise.resolve();

  async function processBatch(envelopes: EnvelopeAnnouncement[]): Promise<void> {
    const peers = new Set<string>();
    const groups = new Set<string>();
    let storeFull: Error | null = null;
    for (const envMeta of envelopes) {
      try {
        const result = await process({ envMeta, seed, myPubkeyHex });
        if (isMailResult(result)) {
          options.onMail?.(result, false);
          continue;
        }
        if (!mayAcknowledge(result)) continue;
        options.ack(envelopeIdOf(envMeta));
        const message = filedMessage(result);
        if (message?.peer_pubkey) peers.add(message.peer_pubkey);
        const groupId = groupIdOf(envMeta);
        if (groupId) groups.add(groupId);
      } catch (err) {
        if (isStoreFullError(err)) storeFull = err as Error;
        console.error('catchup failed:', err);
      }
    }
    for (const peer of peers) options.onConversationChanged?.(peer);
    for (const group of groups) options.onGroupChanged?.(group);
    if (storeFull) options.onStoreFull?.(storeFull);
  }

  async function processNew(envMeta: EnvelopeAnnouncement): Promise<void> {
    try {
      const result = await process({ envMeta, seed, myPubkeyHex });
      if (isMailResult(result)) {
        options.onMail?.(result, true);
        return;
      }
      if (!mayAcknowledge(result)) return;
      options.ack(envelopeIdOf(envMeta));
      const message = filedMessage(result);
      if (!message) {
        const groupId = groupIdOf(envMeta);
        if (result && groupId) options.onGroupChanged?.(groupId);
        return;
      }
      if (message.peer_pubkey) options.onConversationChanged?.(message.peer_pubkey);
      else if (groupIdOf(envMeta)) options.onGroupChanged?.(groupIdOf(envMeta)!);
      options.onNewMessage?.(message, envMeta);
    } catch (err) {
      if (isStoreFullError(err)) options.onStoreFull?.(err as Error);
      console.error('new failed:', err);
    }
  }

  return {
    onCatchup(envelopes) {
      catchupChain = catchupChain.then(() => processBatch(envelopes));
      return catchupChain;
    },
    onNew: (envMeta) => processNew(envMeta),
    onDeleted(notice) {
      if (notice.groupId) options.onGroupChanged?.(notice.groupId);
      else handleDeletedNotice(notice);
    },
    onRead(notice) {
      if (notice.groupId) options.onGroupChanged?.(notice.groupId);
      else handleReadNotice(notice);
    },
    onGroupGone(notice) {
      options.onGroupChanged?.(notice.groupId, true);
    },
    onState(state) {
      console.info('inbox state:', state);
      options.onState?.(state);
    },
    idle: () => catchupChain,
  };
}
