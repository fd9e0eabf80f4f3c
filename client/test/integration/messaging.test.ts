// Direct messaging end to end: clients in worker threads (each with its own
// storage and session) talking through the real relay.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startRelay, type RunningRelay } from '../support/relay';
import { eventually, spawnActor, type ActorHandle } from '../support/actors';
import type { Message } from '../../src/lib/message';

let relay: RunningRelay;
let alice: ActorHandle;
let bob: ActorHandle;
let carol: ActorHandle;
let A: string;
let B: string;
let C: string;
const aliceName = `alice_${Math.random().toString(36).slice(2, 8)}`;

async function messagesOf(actor: ActorHandle, peer: string): Promise<Message[]> {
  return ((await actor.conversation(peer)) as { messages: Message[] } | null)?.messages ?? [];
}

async function waitForMessage(actor: ActorHandle, peer: string, match: (m: Message) => boolean, what: string) {
  return eventually(async () => (await messagesOf(actor, peer)).find(match), what);
}

beforeAll(async () => {
  relay = await startRelay({ webRoot: null });
  [alice, bob, carol] = await Promise.all([spawnActor(), spawnActor(), spawnActor()]);
  A = (await alice.setup({ relayBase: relay.base })).pubkeyHex;
  B = (await bob.setup({ relayBase: relay.base })).pubkeyHex;
  C = (await carol.setup({ relayBase: relay.base })).pubkeyHex;
  for (const actor of [alice, bob, carol]) await actor.logIn();
});

afterAll(async () => {
  await Promise.all([alice, bob, carol].map((actor) => actor?.terminate()));
  await relay?.dispose();
});

describe('direct messages through the relay', () => {
  it('delivers by catch-up and live announcement, files once and is not announced again after the acknowledgement', async () => {
    expect(await alice.claimUsername(aliceName)).toBe(aliceName);
    const found = await bob.openChatWith(aliceName);
    expect(found.pubkey_hex).toBe(A);

    const first = (await bob.sendText(A, 'перше, поки тебе не було')) as Message;
    expect(first).toMatchObject({ status: 'sent', direction: 'out' });
    await bob.startInbox();
    await alice.startInbox();
    const filed = await waitForMessage(alice, B, (m) => m.text === 'перше, поки тебе не було', 'catch-up delivery');
    expect(filed).toMatchObject({ direction: 'in', status: 'received', envelope_id: first.envelope_id });
    await eventually(async () => (await alice.inbox()).acked.includes(first.envelope_id!), 'acknowledgement of the first');

    const second = (await bob.sendText(A, 'а це наживо')) as Message;
    await waitForMessage(alice, B, (m) => m.envelope_id === second.envelope_id, 'live delivery');
    await eventually(async () => (await alice.inbox()).filedNew === 1, 'the new-message notification');

    // Once the acknowledgements are stored, a fresh connection brings nothing.
    // (They are stored asynchronously, so an immediate reconnection may still
    // see one again; the duplicate check keeps it from being filed twice.)
    let reannounced = -1;
    for (let attempt = 0; attempt < 20 && reannounced !== 0; attempt++) {
      await alice.stopInbox();
      const framesBefore = (await alice.inbox()).catchupSizes.length;
      await alice.startInbox();
      await eventually(async () => (await alice.inbox()).catchupSizes.length > framesBefore, 'the next catch-up');
      reannounced = (await alice.inbox()).catchupSizes.slice(framesBefore).reduce((a, b) => a + b, 0);
    }
    expect(reannounced).toBe(0);
    expect(await messagesOf(alice, B)).toHaveLength(2);
    const inbox = await alice.inbox();
    expect(inbox.failures).toEqual([]);
  });

  it('goes sealed once the token is exchanged, and falls back to direct when the token is revoked', async () => {
    await alice.shareToken(B);
    await eventually(async () => (await bob.peerToken(A)) !== null, 'the delivery token at bob');
    await bob.setPeerHomeRelay(A, relay.base);

    const sealed = (await bob.sendText(A, 'запечатане')) as Message;
    expect(sealed).toMatchObject({ status: 'sent', sealed: true, sealed_relay: relay.base });
    const received = await waitForMessage(alice, B, (m) => m.envelope_id === sealed.envelope_id, 'sealed delivery');
    expect(received).toMatchObject({ sealed: true, peer_pubkey: B, text: 'запечатане', direction: 'in' });

    await alice.revokeToken(B);
    const fallback = (await bob.sendText(A, 'вже без печатки')) as Message;
    expect(fallback.status).toBe('sent');
    expect(fallback.sealed).toBeUndefined();
    await waitForMessage(alice, B, (m) => m.envelope_id === fallback.envelope_id, 'direct fallback delivery');
    expect((await messagesOf(alice, B)).filter((m) => m.text === 'вже без печатки')).toHaveLength(1);
    expect((await messagesOf(bob, A)).filter((m) => m.text === 'вже без печатки')).toHaveLength(1);
  });

  it('adds, replaces and removes reactions on both sides', async () => {
    const target = (await messagesOf(alice, B)).find((m) => m.text === 'а це наживо')!;
    const reactorsAt = async (actor: ActorHandle, peer: string) =>
      (await messagesOf(actor, peer)).find((m) => m.envelope_id === target.envelope_id)?.reactions ?? {};

    await alice.sendReaction(B, target.envelope_id!, '👍');
    expect(await reactorsAt(alice, B)).toEqual({ '👍': [A] });
    await eventually(async () => (await reactorsAt(bob, A))['👍']?.includes(A), 'the reaction at bob');

    await alice.sendReaction(B, target.envelope_id!, '❤️');
    await eventually(async () => JSON.stringify(await reactorsAt(bob, A)) === JSON.stringify({ '❤️': [A] }), 'the replaced reaction');

    await bob.sendReaction(A, target.envelope_id!, '😂');
    await eventually(async () => (await reactorsAt(alice, B))['😂']?.includes(B), "bob's own reaction at alice");

    await alice.sendReaction(B, target.envelope_id!, '', 'remove');
    await eventually(async () => JSON.stringify(await reactorsAt(bob, A)) === JSON.stringify({ '😂': [B] }), 'the removal');
    expect(await reactorsAt(alice, B)).toEqual({ '😂': [B] });
  });

  it('flips the sender’s read mark when the reader opens the chat', async () => {
    const sent = (await bob.sendText(A, 'прочитай мене')) as Message;
    await waitForMessage(alice, B, (m) => m.envelope_id === sent.envelope_id, 'delivery');
    expect((await messagesOf(bob, A)).find((m) => m.id === sent.id)?.read_at).toBeUndefined();
    const receipts = (await alice.readChat(B)) as { sent: number };
    expect(receipts.sent).toBeGreaterThan(0);
    await waitForMessage(bob, A, (m) => m.id === sent.id && typeof m.read_at === 'number', 'the read mark');
  });

  it('deletes for everyone: a direct copy at the peer, and a sealed one before the peer fetched it', async () => {
    const direct = (await bob.sendText(A, 'видали мене')) as Message;
    await waitForMessage(alice, B, (m) => m.envelope_id === direct.envelope_id, 'delivery');
    expect(await bob.deleteForEveryone(A, direct.id)).toBe(true);
    await eventually(async () => !(await messagesOf(alice, B)).some((m) => m.envelope_id === direct.envelope_id), 'removal at alice');
    expect((await messagesOf(bob, A)).some((m) => m.id === direct.id)).toBe(false);

    const revoked = await bob.peerToken(A);
    await alice.shareToken(B, true);
    await eventually(async () => ![null, revoked].includes(await bob.peerToken(A)), 'a fresh token at bob');
    await alice.stopInbox();
    const sealed = (await bob.sendText(A, 'запечатане й видалене')) as Message;
    expect(sealed.sealed).toBe(true);
    expect(await bob.deleteForEveryone(A, sealed.id)).toBe(true);
    const marker = (await bob.sendText(A, 'після видалення')) as Message;
    const framesBefore = (await alice.inbox()).catchupSizes.length;
    await alice.startInbox();
    await waitForMessage(alice, B, (m) => m.envelope_id === marker.envelope_id, 'the later message');
    await eventually(async () => (await alice.inbox()).catchupSizes.length > framesBefore, 'the catch-up');
    expect((await messagesOf(alice, B)).some((m) => m.envelope_id === sealed.envelope_id)).toBe(false);
  });

  it('acknowledges and never files a blocked sender, and files one placeholder for an undecryptable envelope', async () => {
    await alice.block(C);
    await carol.openChatWith(aliceName);
    const blocked = (await carol.sendText(A, 'ти мене не почуєш')) as Message;
    await eventually(async () => (await alice.inbox()).acked.includes(blocked.envelope_id!), 'acknowledgement of the blocked envelope');
    expect(await alice.conversation(C)).toBeNull();

    const garbage = (await bob.sendGarbage(A)) as { envelope_id: string };
    const placeholder = await waitForMessage(alice, B, (m) => m.envelope_id === garbage.envelope_id, 'the placeholder');
    expect(placeholder).toMatchObject({ status: 'undecryptable', text: null, error: 'Не вдалось розшифрувати' });
    await eventually(async () => (await alice.inbox()).acked.includes(garbage.envelope_id), 'acknowledgement of the placeholder');
    expect((await messagesOf(alice, B)).filter((m) => m.envelope_id === garbage.envelope_id)).toHaveLength(1);
  });

  it('reconnects after a relay restart and delivers what arrived meanwhile', async () => {
    const statesBefore = (await alice.inbox()).states.length;
    await relay.stop();
    await eventually(async () => (await alice.inbox()).states.slice(statesBefore).includes('closed'), 'the closed state');
    await relay.restart();
    const meanwhile = (await bob.sendText(A, 'поки релей перезапускався')) as Message;
    expect(meanwhile.status).toBe('sent');
    await waitForMessage(alice, B, (m) => m.envelope_id === meanwhile.envelope_id, 'delivery after the restart');
    const states = (await alice.inbox()).states.slice(statesBefore);
    expect(states).toContain('closed');
    expect(states).toContain('connecting');
    expect(states.at(-1)).toBe('open');
  });
});
