// A full device store never loses an incoming message: with Web Storage full
// in a real browser, a message that arrives cannot be filed, so it is not
// acknowledged and stays on the relay; the user is told once why; when a
// chat is deleted and space is free again the message is fetched anew and
// filed. Nothing else in the client breaks meanwhile.
import type { Browser, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { encryptForPeer, generateIdentity, signAuthChallenge, signEnvelope } from '../../src/lib/crypto';
import { STORE_FULL_TEXT } from '../../src/lib/storeFullError';
import { launchChromium } from '../support/browser';
import { startRelay, type RunningRelay } from '../support/relay';
import { drivers, logInWithWords, NARROW, newPage, shot, TIMEOUT } from './onboardingDrivers';

let relay: RunningRelay;
let browser: Browser;

beforeAll(async () => {
  relay = await startRelay();
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await relay?.dispose();
});

type Sender = { seed: Uint8Array; pubkeyHex: string; token: string };

async function post(path: string, body: unknown, token?: string) {
  const response = await fetch(relay.base + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json', ...(token ? { Authorization: 'Bearer ' + token } : {}) },
    body: JSON.stringify(body),
  });
  expect(response.ok).toBe(true);
  return response.json();
}

/** Another account, logged in over plain HTTP. */
async function makeSender(): Promise<Sender> {
  const { seed, pubkeyHex } = generateIdentity();
  const { challenge_hex: challengeHex } = await post('/api/v1/auth/challenge', { pubkey_hex: pubkeyHex });
  const timestamp = Math.floor(Date.now() / 1000);
  const signature = signAuthChallenge({ seed, pubkeyHex, challengeHex, timestamp });
  const verified = await post('/api/v1/auth/verify', {
    pubkey_hex: pubkeyHex,
    challenge_hex: challengeHex,
    timestamp,
    signature_hex: signature,
  });
  return { seed, pubkeyHex, token: verified.session_token };
}

async function sendText(from: Sender, to: string, text: string): Promise<string> {
  const ts = Math.floor(Date.now() / 1000);
  const ttl = 86400;
  const blob = encryptForPeer({ seed: from.seed, myPubkeyHex: from.pubkeyHex, peerPubkeyHex: to, plaintext: text });
  const sig = signEnvelope({ seed: from.seed, fromHex: from.pubkeyHex, toHex: to, ts, ttl, blobB64: blob });
  const answer = await post('/api/v1/messages', { from: from.pubkeyHex, to, ts, ttl, blob, sig }, from.token);
  return answer.envelope_id;
}

/** Texts of the messages filed from `peer`, read from the page's store. */
function filedTexts(page: Page, peer: string): Promise<string[]> {
  return page.evaluate((p) => {
    const map = JSON.parse(localStorage.getItem('sivra.conv.v1') ?? '{}');
    return (map[p]?.messages ?? []).map((m: { text: string }) => m.text);
  }, peer);
}

describe('full device store', () => {
  it('keeps an incoming message on the relay until a chat is deleted, telling the user once', async () => {
    const { page, context, errors } = await newPage(browser, NARROW);
    const ui = drivers(page);
    const me = generateIdentity();
    await logInWithWords(ui, relay.base, me.mnemonic);
    await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });
    const sender = await makeSender();

    // One delivered message proves the channel works before the store fills.
    await sendText(sender, me.pubkeyHex, 'ще є місце');
    await page.waitForFunction(
      (p) => (JSON.parse(localStorage.getItem('sivra.conv.v1') ?? '{}')[p]?.messages ?? []).length === 1,
      sender.pubkeyHex,
      { timeout: TIMEOUT },
    );

    // A chat full of pictures, then the rest of the quota taken until the browser refuses more.
    const bulky = generateIdentity().pubkeyHex;
    const left = await page.evaluate((peer) => {
      const map = JSON.parse(localStorage.getItem('sivra.conv.v1') ?? '{}');
      map[peer] = {
        peer_pubkey: peer,
        peer_username: 'pictures',
        peer_home_relay: null,
        updated_at: 1,
        messages: [{ id: 'local-1', direction: 'out', peer_pubkey: peer, text: '', ts: 1, ttl: 0, status: 'sent',
          image: { data_b64: 'A'.repeat(3_000_000), mime: 'image/jpeg', w: 1, h: 1 } }],
      };
      localStorage.setItem('sivra.conv.v1', JSON.stringify(map));
      // Fill with a key of another application, halving the step until nothing fits.
      let pad = '';
      for (let step = 1 << 21; step >= 16; ) {
        try {
          localStorage.setItem('other.pad', pad + 'x'.repeat(step));
          pad += 'x'.repeat(step);
        } catch {
          step >>= 1;
        }
      }
      return pad.length;
    }, bulky);
    expect(left).toBeGreaterThan(0);

    await sendText(sender, me.pubkeyHex, 'чекаю на місце');
    await ui.see('Нове повідомлення чекає на сервері');
    await ui.see(STORE_FULL_TEXT);
    await shot(page, 'shell-store-full-narrow.png');
    expect(await filedTexts(page, sender.pubkeyHex)).toEqual(['ще є місце']);

    await ui.click('Зрозуміло');
    await ui.gone('Нове повідомлення чекає на сервері');

    // The rest of the client keeps working: navigation and the chat list.
    await page.evaluate(() => (location.hash = '#muted'));
    await page.evaluate(() => (location.hash = '#chats'));
    await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });

    // Deleting the chat with the pictures frees the space; the waiting message arrives.
    await page.evaluate((peer) => {
      const map = JSON.parse(localStorage.getItem('sivra.conv.v1') ?? '{}');
      delete map[peer];
      localStorage.setItem('sivra.conv.v1', JSON.stringify(map));
    }, bulky);
    await page.waitForFunction(
      (p) => (JSON.parse(localStorage.getItem('sivra.conv.v1') ?? '{}')[p]?.messages ?? []).length === 2,
      sender.pubkeyHex,
      { timeout: 45_000 },
    );
    expect(await filedTexts(page, sender.pubkeyHex)).toEqual(['ще є місце', 'чекаю на місце']);
    expect(errors).toEqual([]);
    await context.close();
  });
});
