import { describe, expect, it } from 'vitest';
import { createInboxHandlers, type ConsumerDeps } from '../../../src/app/inboxConsumer';
import { StoreFullError } from '../../../src/lib/storeFullError';

type Outcome = unknown | Error;

/** A consumer whose pipeline answers from a table keyed by envelope id. */
function makeConsumer(outcomes: Record<string, Outcome>, route = 'chats') {
  const calls = {
    acks: [] as string[],
    conv: [] as string[],
    group: [] as Array<[string, boolean | undefined]>,
    mail: [] as unknown[],
    notified: [] as unknown[],
    sounds: 0,
    navigated: [] as string[],
    failures: [] as unknown[],
    logged: [] as string[],
  };
  const deps: ConsumerDeps = {
    seed: new Uint8Array(32),
    myPubkeyHex: 'me',
    async processIncomingEnvelope({ envMeta }) {
      const outcome = outcomes[String(envMeta.envelope_id)];
      if (outcome instanceof Error) throw outcome;
      return outcome;
    },
    ack: (id) => calls.acks.push(id),
    notifyIncoming: (m) => calls.notified.push(m),
    playMessageSound: () => calls.sounds++,
    emitConv: (peer) => calls.conv.push(peer),
    emitGroup: (id, gone) => calls.group.push([id, gone]),
    emitMail: (r) => calls.mail.push(r),
    removeMessageByEnvelope: (peer, id) => (peer === 'bob' && id === 'e1' ? { id } : null),
    markOutgoingRead: (peer, id) => (peer === 'bob' && id === 'e1' ? { id } : null),
    currentRoute: () => route,
    navigate: (r) => calls.navigated.push(r),
    onState: () => undefined,
    onProcessingFailed: (err) => calls.failures.push(err),
    log: {
      info: () => undefined,
      warn: () => undefined,
      error: (prefix: string) => calls.logged.push(prefix),
    },
  };
  return { handlers: createInboxHandlers(deps), calls };
}

const dm = (peer: string, direction = 'in') => ({ peer_pubkey: peer, direction, text: 'hi' });

describe('catch-up batch', () => {
  it('acknowledges what was handled, never a failed or mail envelope, and announces each peer once', async () => {
    const { handlers, calls } = makeConsumer({
      a: dm('bob'),
      b: new Error('boom'),
      c: dm('bob'),
      d: undefined, // control message or duplicate: handled, nothing filed
      e: { __mail: true, isNew: true },
      f: new StoreFullError(),
      g: { __deferred: true, envelope_id: 'g', reason: 'later' },
      h: dm('carol'),
    });
    const batch: Array<Record<string, string>> = ['a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'].map((id) => ({
      envelope_id: id,
    }));
    batch.push({ envelope_id: 'i', group_id: 'g1' });
    await handlers.onCatchup!(batch);
    expect(calls.acks).toEqual(['a', 'c', 'd', 'h', 'i']);
    expect(calls.conv).toEqual(['bob', 'carol']);
    expect(calls.group).toEqual([['g1', undefined]]);
    expect(calls.mail).toHaveLength(1);
    expect(calls.logged).toEqual(['catchup failed:', 'catchup failed:']);
    expect(calls.failures.some((e) => e instanceof StoreFullError)).toBe(true);
    // No sound and no notification for catch-up.
    expect(calls.sounds).toBe(0);
    expect(calls.notified).toEqual([]);
  });

  it('treats a missing list as an empty batch', async () => {
    const { handlers, calls } = makeConsumer({});
    await handlers.onCatchup!(undefined as never);
    expect(calls.acks).toEqual([]);
  });
});

describe('new envelope', () => {
  it('acknowledges, announces and notifies an incoming message', async () => {
    const { handlers, calls } = makeConsumer({ a: dm('bob') });
    await handlers.onNew!({ envelope_id: 'a' });
    expect(calls.acks).toEqual(['a']);
    expect(calls.conv).toEqual(['bob']);
    expect(calls.notified).toEqual([dm('bob')]);
  });

  it('does not notify for an outgoing message and does not ack a message the store refused', async () => {
    const { handlers, calls } = makeConsumer({ a: dm('bob', 'out'), b: new StoreFullError() });
    await handlers.onNew!({ envelope_id: 'a' });
    await handlers.onNew!({ envelope_id: 'b' });
    expect(calls.acks).toEqual(['a']);
    expect(calls.notified).toEqual([]);
    expect(calls.logged).toEqual(['new failed:']);
  });

  it('plays the sound for new mail without acknowledging it', async () => {
    const { handlers, calls } = makeConsumer({ m: { __mail: true, isNew: true }, o: { __mail: true, isNew: false } });
    await handlers.onNew!({ envelope_id: 'm' });
    await handlers.onNew!({ envelope_id: 'o' });
    expect(calls.acks).toEqual([]);
    expect(calls.sounds).toBe(1);
    expect(calls.mail).toHaveLength(2);
  });
});

describe('notices', () => {
  it('announces a deletion or read mark only when something changed', () => {
    const { handlers, calls } = makeConsumer({});
    handlers.onDeleted!({ envelopeId: 'e1', by: 'bob', groupId: null });
    handlers.onDeleted!({ envelopeId: 'e2', by: 'bob', groupId: null });
    handlers.onRead!({ envelopeId: 'e1', readerPubkey: 'bob', groupId: null });
    handlers.onRead!({ envelopeId: 'zz', readerPubkey: 'bob', groupId: null });
    expect(calls.conv).toEqual(['bob', 'bob']);
  });

  it('leaves the screen of a group that ended', () => {
    const open = makeConsumer({}, 'groupinfo/g1');
    open.handlers.onGroupGone!({ groupId: 'g1', by: null });
    expect(open.calls.group).toEqual([['g1', true]]);
    expect(open.calls.navigated).toEqual(['chats']);

    const other = makeConsumer({}, 'group/g10');
    other.handlers.onGroupGone!({ groupId: 'g1', by: null });
    expect(other.calls.navigated).toEqual([]);
  });
});
