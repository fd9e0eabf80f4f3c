// Log-in and the account calls against the real relay.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { startRelay, type RunningRelay } from '../support/relay';
import { spawnActor, type ActorHandle } from '../support/actors';
import { claimErrorText } from '../../src/lib/auth';

let relay: RunningRelay;
let alice: ActorHandle;
let bob: ActorHandle;

beforeAll(async () => {
  relay = await startRelay({ webRoot: null });
  [alice, bob] = await Promise.all([spawnActor(), spawnActor()]);
  await alice.setup({ relayBase: relay.base });
  await bob.setup({ relayBase: relay.base });
});

afterAll(async () => {
  await Promise.all([alice, bob].map((actor) => actor?.terminate()));
  await relay?.dispose();
});

type Failure = { error: string; status?: number };

describe('account session', () => {
  it('refuses authenticated calls before the first log-in', async () => {
    expect(await alice.fetchOwnAccount()).toMatchObject({ status: 401 });
  });

  it('logs in, claims a name, and maps the relay’s refusals to the claim screen’s texts', async () => {
    const answer = await alice.logIn();
    expect(answer.session_token).toMatch(/./);
    await bob.logIn();
    expect(await alice.fetchOwnAccount()).toMatchObject({ username: null, tier: 'free' });
    const name = `ann_${Math.random().toString(36).slice(2, 8)}`;
    expect(await alice.claimUsername(name)).toBe(name);
    expect(await alice.fetchOwnAccount()).toMatchObject({ username: name });

    const cases: Array<[string, string]> = [
      [name, 'Юзернейм вже зайнятий'],
      ['admin', 'Юзернейм зарезервовано системою'],
      ['1abc', 'Невалідний формат'],
    ];
    for (const [wanted, text] of cases) {
      const refused = (await bob.claimUsername(wanted)) as Failure;
      expect(claimErrorText(new Error(refused.error))).toBe(text);
    }
  });

  it('lists and clears the log-in history, releases the name and deletes the account', async () => {
    await alice.logIn();
    const history = (await alice.listLogins()) as Array<{ created_at: number; ip_hash: string }>;
    expect(history.length).toBeGreaterThanOrEqual(2);
    expect(history[0]).toEqual(expect.objectContaining({ created_at: expect.any(Number), ip_hash: expect.any(String) }));
    await alice.clearLogins();
    expect(await alice.listLogins()).toEqual([]);

    await alice.releaseUsername();
    expect(await alice.fetchOwnAccount()).toMatchObject({ username: null });

    await alice.deleteRelayAccount();
    expect(await alice.fetchOwnAccount()).toMatchObject({ status: 401 });
  });
});
