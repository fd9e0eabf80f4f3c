// Onboarding in real Chromium against the real relay: A creates an account,
// protects it with a PIN and claims a username; B comes back with 24 words
// and skips the PIN, and the invitation link B opened before having an
// account opens after onboarding; A's reload asks for the PIN, five wrong
// PINs lock for 30 s, and the duress PIN wipes the machine to the welcome
// screen.
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { generateIdentity, identityFromMnemonic, signAuthChallenge, utf8 } from '../../src/lib/crypto';
import { DURESS_MARKER } from '../../src/lib/duressPin';
import { encryptWithSecret } from '../../src/lib/secretBlob';
import { launchChromium } from '../support/browser';
import { startRelay, type RunningRelay } from '../support/relay';
import { drivers, newPage, NARROW, PIN_TIMEOUT, shot, TIMEOUT, WIDE } from './onboardingDrivers';

const PIN = '246810';
const DURESS_PIN = '135790';

/** Logs an account in over plain HTTP, as another device would; returns the session token. */
async function relayLogIn(base: string, seed: Uint8Array, pubkeyHex: string): Promise<string> {
  const post = async (path: string, body: unknown) => {
    const response = await fetch(base + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    });
    expect(response.ok).toBe(true);
    return response.json();
  };
  const { challenge_hex: challengeHex } = await post('/api/v1/auth/challenge', { pubkey_hex: pubkeyHex });
  const timestamp = Math.floor(Date.now() / 1000);
  const signature = signAuthChallenge({ seed, pubkeyHex, challengeHex, timestamp });
  const verified = await post('/api/v1/auth/verify', {
    pubkey_hex: pubkeyHex,
    challenge_hex: challengeHex,
    timestamp,
    signature_hex: signature,
  });
  return verified.session_token;
}

async function authed(base: string, token: string, method: string, path: string, body: unknown) {
  const response = await fetch(base + path, {
    method,
    headers: { 'Content-Type': 'application/json', Authorization: 'Bearer ' + token },
    body: JSON.stringify(body),
  });
  expect(response.ok).toBe(true);
}

function isValidPhrase(phrase: string): boolean {
  try {
    identityFromMnemonic(phrase);
    return true;
  } catch {
    return false;
  }
}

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

describe('onboarding', () => {
  it('A creates an account with 24 words, a PIN and a username; unlock, lockout and duress PIN', async () => {
    const { context, page, dialogs, errors } = await newPage(browser, WIDE);
    await context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: relay.base });
    const ui = drivers(page);

    await page.goto(`${relay.base}/web/`);
    await ui.screen('welcome');
    expect(await ui.hash()).toBe('#welcome');
    await ui.see('Месенджер який нічого про вас не знає. Без телефону, без email, без слідів.');
    await ui.see('Sivra · v0.4.1 · beta');
    await shot(page, 'onboarding-welcome-wide.png');

    // Step 1 explains, step 2 shows the words.
    await ui.click('Створити акаунт');
    await ui.see('Крок 1 з 2');
    await ui.see('24 секретні слова');
    await ui.click('Згенерувати 24 слова');
    await ui.see('Ваш ключ відновлення');
    const numbers = await page.locator('.ob-word-num').allTextContents();
    expect(numbers).toEqual(Array.from({ length: 24 }, (_, i) => String(i + 1).padStart(2, '0')));
    const words = await page.locator('.ob-word-text').allTextContents();
    expect(words).toHaveLength(24);
    await shot(page, 'onboarding-words-wide.png');

    await ui.click('Копіювати всі 24 слова');
    await ui.see('✓ Скопійовано в буфер');
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe(words.join(' '));
    await ui.see('Копіювати всі 24 слова', 5000);

    // "Продовжити" waits for the confirmation tick.
    await expect(ui.button('Продовжити').isDisabled()).resolves.toBe(true);
    await ui.click('Я записав 24 слова у безпечному місці');
    await ui.button('Продовжити').click();

    // Nothing is stored before the PIN step has finished.
    await ui.see('Створіть PIN');
    expect(await ui.storage('sivra.identity.v1')).toBeNull();
    await ui.typePin(PIN);
    await ui.see('Повторіть PIN');
    await ui.typePin('111111');
    await ui.see('PIN не співпадають');
    await ui.see('Повторіть PIN');
    await ui.typePin(PIN);

    await page.locator('.cl-screen').first().waitFor({ timeout: PIN_TIMEOUT });
    expect(await ui.hash()).toBe('#chats');
    const identity = JSON.parse((await ui.storage('sivra.identity.v1'))!);
    expect(identity.encrypted).toBe(true);
    expect(identity.mnemonic_b64).toEqual(expect.any(String));
    expect(JSON.stringify(identity)).not.toContain(words[0] + ' ' + words[1]);

    // The username claim normalises while typing and ends on the chat list.
    await page.evaluate(() => (location.hash = '#claim'));
    await ui.see('Виберіть юзернейм');
    const field = page.getByPlaceholder('ваше_імʼя');
    await field.pressSequentially('Al');
    await ui.see('✕');
    await expect(ui.button('Зайняти юзернейм').isDisabled()).resolves.toBe(true);
    const username = 'al' + Date.now().toString(36).slice(-6) + '_x';
    await field.fill('');
    await field.pressSequentially(username.toUpperCase() + '!.');
    expect(await field.inputValue()).toBe(username);
    await ui.see('✓');
    await ui.button('Зайняти юзернейм').click();
    await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });
    expect(JSON.parse((await ui.storage('sivra.profile.v1'))!).username).toBe(username);

    // A reload asks for the PIN; the right one unlocks.
    await page.reload();
    await ui.see('Введіть PIN');
    await ui.see('⌨ Введіть 6 цифр із клавіатури');
    await ui.typePin(PIN);
    await page.locator('.cl-screen').first().waitFor({ timeout: PIN_TIMEOUT });

    // Five wrong PINs lock the entry for 30 seconds, also across a reload.
    await page.reload();
    await ui.see('Введіть PIN');
    for (let attempt = 1; attempt <= 4; attempt++) {
      await ui.typePin('000000');
      // Wait until this attempt has been counted and the entry is empty again.
      await page.waitForFunction(
        (n) => {
          const record = JSON.parse(localStorage.getItem('sivra.pin_lockout.v1') ?? '{}');
          const field = document.querySelector<HTMLInputElement>('.pin-field');
          return record.wrong_count === n && field !== null && !field.disabled && field.value === '';
        },
        attempt,
        { timeout: PIN_TIMEOUT },
      );
      await ui.see('Неправильний PIN');
    }
    await ui.typePin('000000');
    await page.getByText(/^Забагато спроб\. Зачекайте \d+с\.$/).waitFor({ timeout: PIN_TIMEOUT });
    const lockout = JSON.parse((await ui.storage('sivra.pin_lockout.v1'))!);
    const wait = lockout.locked_until - Math.floor(Date.now() / 1000);
    expect(wait).toBeGreaterThan(20);
    expect(wait).toBeLessThanOrEqual(30);
    expect(await page.locator('.pin-field').isDisabled()).toBe(true);
    await shot(page, 'onboarding-lockout-wide.png');
    await page.reload();
    await page.getByText(/^Забагато спроб\. Зачекайте \d+с\.$/).waitFor({ timeout: TIMEOUT });
    expect(await page.locator('.pin-field').isDisabled()).toBe(true);

    // A duress PIN (set as the settings screen would) erases everything once the wait is over.
    const marker = encryptWithSecret(utf8(DURESS_MARKER), DURESS_PIN);
    await page.evaluate((blob) => localStorage.setItem('sivra.pin_meta.v1', blob), marker);
    await page.locator('.pin-field:not([disabled])').waitFor({ timeout: 45_000 });
    await ui.typePin(DURESS_PIN);
    await ui.screen('welcome', PIN_TIMEOUT);
    const left = await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('sivra.')));
    expect(left).toEqual([]);
    expect(dialogs).toEqual([]);
    expect(errors).toEqual([]);
    await context.close();
  });

  it('B restores from 24 words, skips the PIN and lands on the invitation opened before', async () => {
    const { context, page, errors } = await newPage(browser, NARROW);
    const ui = drivers(page);
    const identity = generateIdentity();

    await page.goto(`${relay.base}/web/#newchat?u=somebody`);
    await ui.screen('welcome');
    await shot(page, 'onboarding-welcome-narrow.png');
    await ui.click('У мене вже є акаунт');
    await ui.see('Введіть свої 24 слова');

    const box = page.getByPlaceholder('word1 word2 word3 ...');
    const words = identity.mnemonic.split(' ');
    await box.fill(words.slice(0, 23).join(' '));
    await ui.see('23 / 24');
    await expect(ui.button('Увійти').isDisabled()).resolves.toBe(true);
    await box.fill(identity.mnemonic + ' extra');
    await ui.see('25 / 24');
    expect(await page.getByTestId('word-counter').getAttribute('class')).toContain('bad');
    // Line breaks, double spaces and capitals are fine.
    const messy = words.slice(0, 12).join('  ') + '\n' + words.slice(12).join(' ').toUpperCase();
    await box.fill(messy);
    await ui.see('24 / 24');
    await ui.button('Увійти').click();

    await ui.see('Створіть PIN');
    await ui.click('Пропустити — захищу пізніше');
    await page.waitForFunction(() => location.hash === '#newchat?u=somebody', undefined, { timeout: TIMEOUT });
    expect(await page.evaluate(() => sessionStorage.getItem('sivra.pending_route.v1'))).toBeNull();

    const stored = JSON.parse((await ui.storage('sivra.identity.v1'))!);
    expect(stored).toMatchObject({ encrypted: false, pubkey_hex: identity.pubkeyHex, mnemonic: identity.mnemonic });
    expect(JSON.parse((await ui.storage('sivra.session.v1'))!).pubkey_hex).toBe(identity.pubkeyHex);

    // A plain identity starts without any question.
    await page.goto(`${relay.base}/web/`);
    await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });
    expect(await ui.hash()).toBe('#chats');
    expect(errors).toEqual([]);
    await context.close();
  });

  it('refuses a phrase that fails its checksum without leaving the screen', async () => {
    const { context, page } = await newPage(browser, NARROW);
    const ui = drivers(page);
    await page.goto(`${relay.base}/web/`);
    await ui.click('У мене вже є акаунт');
    // Change the last word until the checksum no longer matches.
    const words = generateIdentity().mnemonic.split(' ');
    for (const candidate of ['abandon', 'zoo', 'ability', 'wrist', 'about']) {
      words[23] = candidate;
      if (!isValidPhrase(words.join(' '))) break;
    }
    await page.getByPlaceholder('word1 word2 word3 ...').fill(words.join(' '));
    await ui.button('Увійти').click();
    await ui.see('Невалідна 24-словна фраза');
    expect(await ui.hash()).toBe('#login');
    await context.close();
  });

  it('restores from the passphrase backup kept by the relay', async () => {
    // Another device made the backup: a username and the seed under a passphrase.
    const identity = generateIdentity();
    const username = 'bk' + Date.now().toString(36).slice(-7);
    const passphrase = 'довга фраза для бекапу';
    const token = await relayLogIn(relay.base, identity.seed, identity.pubkeyHex);
    await authed(relay.base, token, 'POST', '/api/v1/users/me/username', { username });
    await authed(relay.base, token, 'PUT', '/api/v1/backup', {
      encrypted_seed_b64: encryptWithSecret(identity.seed, passphrase),
    });

    const { context, page, errors } = await newPage(browser, NARROW);
    const ui = drivers(page);
    await page.goto(`${relay.base}/web/`);
    await ui.screen('welcome');
    // No button leads there; the route does.
    await page.evaluate(() => (location.hash = '#restore'));
    await ui.see('КРОК 1 З 2');
    const field = page.getByPlaceholder('kaban');
    await field.fill('@nobody_at_all');
    expect(await field.inputValue()).toBe('nobody_at_all');
    await ui.button('Знайти бекап').click();
    await ui.see('Юзернейм не знайдено або в нього немає бекапу');

    await field.fill('@' + username.toUpperCase());
    await ui.button('Знайти бекап').click();
    await ui.see('КРОК 2 З 2');
    await ui.see('@' + username);
    const secret = page.locator('input[type="password"]');
    await secret.fill('не та фраза');
    await ui.button('Розшифрувати і увійти').click();
    await ui.see('Неправильна passphrase або сервер відмовив', PIN_TIMEOUT);
    expect(await ui.storage('sivra.identity.v1')).toBeNull();

    await secret.fill(passphrase);
    await ui.button('Розшифрувати і увійти').click();
    await page.locator('.cl-screen').first().waitFor({ timeout: PIN_TIMEOUT });
    expect(await ui.hash()).toBe('#chats');
    const stored = JSON.parse((await ui.storage('sivra.identity.v1'))!);
    expect(stored).toMatchObject({ encrypted: false, pubkey_hex: identity.pubkeyHex, mnemonic: null });
    expect(JSON.parse((await ui.storage('sivra.profile.v1'))!).username).toBe(username);
    expect(errors).toEqual([]);
    await context.close();
  });
});
