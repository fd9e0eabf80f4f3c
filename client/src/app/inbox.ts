import { markOutgoingRead, removeMessageByEnvelope } from '../lib/conversations';
import { processIncomingEnvelope } from '../lib/inbound';
import { createLiveChannel, type LiveChannel } from '../lib/liveChannel';
import { playMessageSound } from '../lib/sound';
import { notifyIncoming } from '../screens/chats/notifyIncoming';
import { dispatchConvUpdate, dispatchGroupUpdate, dispatchMailUpdate } from './events';
import { createInboxHandlers } from './inboxConsumer';
import { publishInboxState } from './inboxState';
import { navigate } from './navigate';
import { stripHash } from './routeState';
import { reportProcessed, reportProcessingFailure, setRetryAfterFreed } from './storeFullNotice';

// The root keeps exactly one live channel.

let channel: LiveChannel | null = null;

export function hasInbox(): boolean {
  return channel !== null;
}

export function stopInbox(): void {
  const previous = channel;
  channel = null;
  setRetryAfterFreed(null);
  previous?.stop();
}

/** Creates and starts the live channel for this account, stopping any previous one. */
export function startInbox(seed: Uint8Array, pubkeyHex: string): void {
  stopInbox();
  let self: LiveChannel | null = null;
  const handlers = createInboxHandlers({
    seed,
    myPubkeyHex: pubkeyHex,
    processIncomingEnvelope,
    ack: (envelopeId) => self?.ack(envelopeId),
    notifyIncoming,
    playMessageSound,
    emitConv: dispatchConvUpdate,
    emitGroup: dispatchGroupUpdate,
    emitMail: dispatchMailUpdate,
    removeMessageByEnvelope,
    markOutgoingRead,
    currentRoute: () => stripHash(window.location.hash),
    navigate,
    onState: publishInboxState,
    onProcessingFailed: reportProcessingFailure,
    onProcessed: reportProcessed,
    log: console,
  });
  self = createLiveChannel({ handlers });
  channel = self;
  // A reconnection brings a fresh catch-up with whatever is still queued.
  setRetryAfterFreed(() => {
    if (channel !== self) return;
    startInbox(seed, pubkeyHex);
  });
  self.start();
}
