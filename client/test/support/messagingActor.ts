// One messaging client for integration tests and benchmarks: the real client
// modules, driven through plain JSON-friendly operations. One actor per
// JavaScript realm (a Node worker or a browser page), because the client keeps
// its session and storage per page.
import { generateIdentity, bytesToBase64, randomBytesSafe, signEnvelope } from '../../src/lib/crypto';
import { claimUsername, clearLogins, deleteRelayAccount, fetchOwnAccount, listLogins, logIn, releaseUsername } from '../../src/lib/auth';
import { setRelayBase } from '../../src/lib/relayConfig';
import { lookupUser, postDirectEnvelope } from '../../src/lib/relayApi';
import { upsert, blockPeer } from '../../src/lib/contacts';
import { ensureConversation, getConversation, markConversationRead } from '../../src/lib/conversations';
import { deleteForEveryone, sendReaction, sendReadReceipts, sendText } from '../../src/lib/outbound';
import { forgetPeerToken, getPeerToken, maybeShareSealedToken, revokeMyTokenFor, TOKEN_SENT_KEY } from '../../src/lib/sealedTokens';
import { processIncomingEnvelope } from '../../src/lib/inbound';
import { createLiveChannel, type LiveChannel, type WebSocketConstructor, type EnvelopeAnnouncement } from '../../src/lib/liveChannel';
import { createInboxHandlers } from '../../src/app/inboxConsumer';
import { markOutgoingRead, removeMessageByEnvelope } from '../../src/lib/conversations';
import { isStoreFullError } from '../../src/lib/storeFullError';
import { errorMessage } from '../../src/lib/relayError';
import { removeKey } from '../../src/lib/storage';

type Identity = ReturnType<typeof generateIdentity>;

export type ActorEnvironment = { WebSocketImpl?: WebSocketConstructor };

export type ActorFailure = { error: string; storeFull?: boolean; status?: number };

const quiet = { info: () => undefined, warn: () => undefined, error: () => undefined };

export function createActor(environment: ActorEnvironment = {}) {
  let identity: Identity | null = null;
  let channel: LiveChannel | null = null;
  const states: string[] = [];
  const catchupSizes: number[] = [];
  const caughtUp: string[] = [];
  const acked: string[] = [];
  const failures: string[] = [];
  let filedNew = 0;

  function me(): Identity {
    if (!identity) throw new Error('actor not set up');
    return identity;
  }

  async function attempt<T>(run: () => Promise<T>): Promise<T | ActorFailure> {
    try {
      return await run();
    } catch (err) {
      return { error: errorMessage(err), storeFull: isStoreFullError(err), status: (err as { status?: number }).status };
    }
  }

  const operations = {
    setup(args: { relayBase: string }) {
      setRelayBase(args.relayBase);
      identity = generateIdentity();
      return { pubkeyHex: me().pubkeyHex };
    },
    async logIn() {
      return logIn(me().seed, me().pubkeyHex);
    },
    claimUsername: (name: string) => attempt(() => claimUsername(name)),
    releaseUsername: () => attempt(() => releaseUsername()),
    fetchOwnAccount: () => attempt(() => fetchOwnAccount()),
    listLogins: () => attempt(() => listLogins()),
    clearLogins: () => attempt(() => clearLogins()),
    deleteRelayAccount: () => attempt(() => deleteRelayAccount()),
    /** Looks a user up like the new-chat screen and opens the conversation. */
    async openChatWith(username: string) {
      const found = await lookupUser(username);
      upsert({ pubkey_hex: found.pubkey_hex, username: found.username, home_relay: found.home_relay });
      ensureConversation({ peerPubkey: found.pubkey_hex, peerUsername: found.username, peerHomeRelay: found.home_relay });
      return found;
    },
    /** Records where a peer lives (the contacts cache the sealed path reads). */
    setPeerHomeRelay(peer: string, homeRelay: string) {
      upsert({ pubkey_hex: peer, home_relay: homeRelay });
    },
    sendText: (peer: string, text: string, ttlSeconds = 3600) =>
      attempt(() => sendText({ seed: me().seed, myPubkeyHex: me().pubkeyHex, peerPubkeyHex: peer, plaintext: text, ttlSeconds })),
    sendReaction: (peer: string, targetEnvelopeId: string, emoji: string, op: 'add' | 'remove' = 'add') =>
      attempt(() => sendReaction({ seed: me().seed, myPubkeyHex: me().pubkeyHex, peerPubkeyHex: peer, targetEnvelopeId, emoji, op })),
    deleteForEveryone: (peer: string, messageId: string) =>
      attempt(async () => {
        const message = getConversation(peer)?.messages.find((m) => m.id === messageId);
        if (!message) throw new Error('no such message');
        await deleteForEveryone({ peerPubkeyHex: peer, message, seed: me().seed });
        return true;
      }),
    /** What the open chat screen does: mark read and report it. */
    readChat: (peer: string) =>
      attempt(async () => {
        markConversationRead(peer);
        return sendReadReceipts(peer);
      }),
    /** What opening a chat does for sealed delivery; `force` forgets when the token was last sent. */
    async shareToken(peer: string, force = false) {
      if (force) removeKey(TOKEN_SENT_KEY);
      await maybeShareSealedToken({ seed: me().seed, myPubkeyHex: me().pubkeyHex, peerPubkeyHex: peer });
    },
    revokeToken: (peer: string) => revokeMyTokenFor(peer),
    peerToken: (peer: string) => getPeerToken(peer),
    forgetPeerToken: (peer: string) => forgetPeerToken(peer),
    block: (peer: string) => blockPeer(peer),
    /** Posts a correctly signed direct envelope whose blob nobody can open. */
    async sendGarbage(peer: string) {
      const ts = Math.floor(Date.now() / 1000);
      const blob = bytesToBase64(randomBytesSafe(64));
      const sig = signEnvelope({ seed: me().seed, fromHex: me().pubkeyHex, toHex: peer, ts, ttl: 3600, blobB64: blob });
      return postDirectEnvelope({ from: me().pubkeyHex, to: peer, ts, ttl: 3600, blob, sig });
    },
    conversation: (peer: string) => getConversation(peer),
    startInbox() {
      channel?.stop();
      let self: LiveChannel | null = null;
      const handlers = createInboxHandlers({
        seed: me().seed,
        myPubkeyHex: me().pubkeyHex,
        processIncomingEnvelope,
        ack: (id) => {
          acked.push(id);
          self?.ack(id);
        },
        notifyIncoming: () => {
          filedNew += 1;
        },
        playMessageSound: () => undefined,
        emitConv: () => undefined,
        emitGroup: () => undefined,
        emitMail: () => undefined,
        removeMessageByEnvelope,
        markOutgoingRead,
        currentRoute: () => 'chats',
        navigate: () => undefined,
        onState: (state) => {
          states.push(state);
        },
        onProcessingFailed: (err) => {
          failures.push(errorMessage(err));
        },
        log: quiet,
      });
      const onCatchup = handlers.onCatchup!;
      handlers.onCatchup = (envelopes: EnvelopeAnnouncement[]) => {
        catchupSizes.push(envelopes.length);
        for (const envelope of envelopes) caughtUp.push(String(envelope.envelope_id));
        return onCatchup(envelopes);
      };
      self = createLiveChannel({ handlers, WebSocketImpl: environment.WebSocketImpl, log: quiet });
      channel = self;
      self.start();
    },
    stopInbox() {
      channel?.stop();
      channel = null;
    },
    inbox() {
      return { state: channel?.state() ?? 'closed', states: [...states], catchupSizes: [...catchupSizes], caughtUp: [...caughtUp], acked: [...acked], failures: [...failures], filedNew };
    },
  };
  return operations;
}

export type Actor = ReturnType<typeof createActor>;
export type ActorOperation = keyof Actor;
