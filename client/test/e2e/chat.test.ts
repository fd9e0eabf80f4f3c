// Two people chat through the real relay in real Chromium: B finds A by
// username and writes, A sees it arrive live, they exchange a picture and a
// reaction, read marks flip, a message deleted for everyone vanishes at A,
// and a full device store keeps an unsent text in the composer.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { generateIdentity } from '../../src/lib/crypto';
import { STORE_FULL_TEXT } from '../../src/lib/storeFullError';
import { artifactsDir, launchChromium } from '../support/browser';
import { startRelay, type RunningRelay } from '../support/relay';

const WIDE = { width: 1200, height: 800 };
const NARROW = { width: 420, height: 820 };
const TIMEOUT = 20_000;

/** A small picture drawn by the page itself, as PNG bytes. */
async function drawPicture(page: Page): Promise<Buffer> {
  const b64 = await page.evaluate(() => {
    const canvas = document.createElement('canvas');
    canvas.width = 160;
    canvas.height = 120;
    const ctx = canvas.getContext('2d')!;
    const gradient = ctx.createLinearGradient(0, 0, 160, 120);
    gradient.addColorStop(0, '#7b96ff');
    gradient.addColorStop(1, '#ffa94d');
    ctx.fillStyle = gradient;
    ctx.fillRect(0, 0, 160, 120);
    return canvas.toDataURL('image/png').split(',')[1];
  });
  return Buffer.from(b64, 'base64');
}

interface Person {
  page: Page;
  context: BrowserContext;
  pubkey: string;
  dialogs: string[];
}

/** Small drivers: what a user does, found by what a user sees. */
const ui = {
  click: (page: Page, text: string) => page.getByText(text, { exact: true }).first().click(),
  button: (page: Page, name: string) => page.getByRole('button', { name, exact: true }).first().click(),
  see: (page: Page, text: string) =>
    page.getByText(text, { exact: true }).first().waitFor({ state: 'visible', timeout: TIMEOUT }),
  gone: (page: Page, text: string) =>
    page.getByText(text, { exact: true }).first().waitFor({ state: 'detached', timeout: TIMEOUT }),
  bubble: (page: Page, text: string) => page.locator('.cs-bubble', { hasText: text }).last(),
  row: (page: Page, text: string) => page.locator('.msg-row', { hasText: text }).last(),
};

async function shot(page: Page, name: string) {
  const dir = artifactsDir('screenshots');
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name) });
}

async function openPerson(browser: Browser, base: string, viewport: { width: number; height: number }): Promise<Person> {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const dialogs: string[] = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.accept();
  });
  const identity = generateIdentity();
  // Log in with the 24 words and leave the PIN for later.
  await page.goto(`${base}/web/`);
  await ui.button(page, 'У мене вже є акаунт');
  await page.getByPlaceholder('word1 word2 word3 ...').fill(identity.mnemonic);
  await ui.button(page, 'Увійти');
  await ui.click(page, 'Пропустити — захищу пізніше');
  await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });
  return { page, context, pubkey: identity.pubkeyHex, dialogs };
}

async function claimUsername(person: Person, username: string) {
  const { page } = person;
  await ui.click(page, 'Створіть юзернейм');
  await page.getByPlaceholder('ваше_імʼя').fill(username);
  await ui.button(page, 'Зайняти юзернейм');
  await ui.see(page, '@' + username);
}

/** Fills Web Storage to the last character, so any growing write fails; returns the number of keys used. */
async function fillStore(page: Page): Promise<number> {
  return page.evaluate(() => {
    let n = 0;
    for (let size = 512 * 1024; size >= 1; size = Math.floor(size / 2)) {
      const chunk = 'x'.repeat(size);
      for (;;) {
        try {
          localStorage.setItem(`e2e-fill-${n}`, chunk);
          n++;
        } catch {
          break;
        }
      }
    }
    return n;
  });
}

async function emptyFill(page: Page, count: number) {
  await page.evaluate((n) => {
    for (let i = 0; i < n; i++) localStorage.removeItem(`e2e-fill-${i}`);
  }, count);
}

describe('direct chat between two browsers', () => {
  let relay: RunningRelay;
  let browser: Browser;
  let a: Person;
  let b: Person;
  const aliceName = 'alice' + Math.floor(Math.random() * 1e6);

  beforeAll(async () => {
    relay = await startRelay();
    browser = await launchChromium();
    try {
      a = await openPerson(browser, relay.base, WIDE);
      b = await openPerson(browser, relay.base, NARROW);
      await claimUsername(a, aliceName);
    } catch (err) {
      console.error(relay.output());
      throw err;
    }
  });

  afterAll(async () => {
    await browser?.close();
    await relay?.dispose();
  });

  it('B finds A by username, writes, and A sees it arrive live as a request with a badge', async () => {
    await b.page.getByRole('button', { name: 'Новий чат' }).first().click();
    await b.page.locator('.sh-sheet').getByText('Новий чат', { exact: true }).click();
    await b.page.getByPlaceholder('@username[@relay]').fill('@' + aliceName);
    await ui.button(b.page, 'Знайти');
    await ui.see(b.page, '@' + aliceName);
    await ui.see(b.page, 'Поки немає повідомлень');

    await b.page.getByPlaceholder('Повідомлення...').fill('Привіт, Алісо!');
    await b.page.getByPlaceholder('Повідомлення...').press('Enter');
    await expect.poll(() => ui.row(b.page, 'Привіт, Алісо!').locator('.cs-footer').textContent(), { timeout: TIMEOUT }).toContain('✓');
    expect(await b.page.getByPlaceholder('Повідомлення...').inputValue()).toBe('');

    // A: the stranger's chat lands under "Запити" with one unread.
    const requestsTab = a.page.getByRole('tab', { name: /Запити/ });
    await requestsTab.waitFor({ timeout: TIMEOUT });
    await expect.poll(() => requestsTab.textContent(), { timeout: TIMEOUT }).toMatch(/Запити\s*1\s*1/);
    await requestsTab.click();
    const row = a.page.locator('.lin-chat-row', { hasText: '@anon_' + b.pubkey.slice(0, 8) });
    await expect.poll(() => row.locator('.cl-badge').textContent(), { timeout: TIMEOUT }).toBe('1');
    await expect.poll(() => row.textContent()).toContain('Привіт, Алісо!');
    await shot(a.page, 'chat-list-wide.png');
  });

  it('A opens the chat, B sees the read mark, and they exchange a picture and a reaction', async () => {
    await a.page.locator('.lin-chat-row', { hasText: '@anon_' + b.pubkey.slice(0, 8) }).click();
    await ui.see(a.page, 'Привіт, Алісо!');
    // The wide list beside the chat highlights the open one.
    await a.page.locator('.lin-chat-row.dt-active').waitFor({ timeout: TIMEOUT });
    // Read receipt travels back: "✓✓" at B.
    await expect
      .poll(() => ui.row(b.page, 'Привіт, Алісо!').locator('.cs-footer').textContent(), { timeout: TIMEOUT })
      .toContain('✓✓');

    // A answers with a picture and a caption.
    await a.page.getByPlaceholder('Повідомлення...').fill('Ось кіт');
    await a.page.locator('input[type=file]').setInputFiles({ name: 'cat.png', mimeType: 'image/png', buffer: await drawPicture(a.page) });
    await ui.row(a.page, 'Ось кіт').locator('img.cs-image').waitFor({ timeout: TIMEOUT });
    await ui.row(b.page, 'Ось кіт').locator('img.cs-image').waitFor({ timeout: TIMEOUT });

    // B opens the picture full screen, closes it, and reacts with 👍.
    await ui.row(b.page, 'Ось кіт').locator('img.cs-image').click();
    await b.page.locator('.sh-lightbox').waitFor();
    await b.page.getByRole('button', { name: 'Закрити' }).last().click();
    await b.page.locator('.sh-lightbox').waitFor({ state: 'detached' });
    await ui.bubble(b.page, 'Ось кіт').click({ button: 'right' });
    await b.page.locator('.cs-react-btn', { hasText: '👍' }).click();
    await expect.poll(() => ui.row(b.page, 'Ось кіт').locator('.cs-chip').textContent(), { timeout: TIMEOUT }).toBe('👍 1');
    await expect.poll(() => ui.row(a.page, 'Ось кіт').locator('.cs-chip').textContent(), { timeout: TIMEOUT }).toBe('👍 1');
    await shot(a.page, 'chat-wide.png');
    await shot(b.page, 'chat-narrow.png');
  });

  it('B records and sends a voice note that A can see', async () => {
    await b.page.getByRole('button', { name: 'Записати голосове' }).click();
    await b.page.locator('.cs-rec-pill').waitFor({ timeout: TIMEOUT });
    await expect.poll(() => b.page.locator('.cs-rec-time').textContent(), { timeout: TIMEOUT }).not.toBe('0:00');
    await b.page.getByRole('button', { name: 'Надіслати' }).click();
    await a.page.locator('.sh-voice').last().waitFor({ timeout: TIMEOUT });
    await b.page.locator('.sh-voice').last().waitFor({ timeout: TIMEOUT });
    expect(b.dialogs).toEqual([]);
  });

  it('B mutes the chat with A, sees the mark, and unmutes it from the muted-chats screen', async () => {
    await b.page.getByRole('button', { name: 'Дії' }).first().click();
    await b.page.locator('.sh-sheet').getByText('1 година', { exact: true }).click();
    await b.page.locator('.dt-chat-header [title="Заглушено"]').waitFor({ timeout: TIMEOUT });
    const chatHash = await b.page.evaluate(() => location.hash);

    await b.page.evaluate(() => (location.hash = '#muted'));
    await ui.see(b.page, '@' + aliceName);
    await ui.see(b.page, '1 год');
    await ui.button(b.page, 'Розгасити');
    await ui.see(b.page, 'Нема заглушених чатів');

    await b.page.evaluate((hash) => (location.hash = hash), chatHash);
    await b.page.locator('.cs-input').waitFor({ timeout: TIMEOUT });
    expect(await b.page.locator('.dt-chat-header [title="Заглушено"]').count()).toBe(0);
  });

  it('a message B deletes for everyone disappears at A', async () => {
    await b.page.getByPlaceholder('Повідомлення...').fill('Це я видалю');
    await b.page.getByPlaceholder('Повідомлення...').press('Enter');
    await ui.see(a.page, 'Це я видалю');
    await ui.bubble(b.page, 'Це я видалю').click({ button: 'right' });
    await b.page.locator('.sh-sheet').getByText('Видалити у всіх', { exact: true }).click();
    await ui.gone(b.page, 'Це я видалю');
    await ui.gone(a.page, 'Це я видалю');
    expect(b.dialogs).toEqual([]);
  });

  it('with the device store full, a send keeps the text and says why; the list warns quietly', async () => {
    const filled = await fillStore(b.page);
    const input = b.page.getByPlaceholder('Повідомлення...');
    await input.fill('Не загуби мене');
    await input.press('Enter');
    await ui.see(b.page, STORE_FULL_TEXT);
    expect(await input.inputValue()).toBe('Не загуби мене');
    // Nothing left for A.
    expect(await a.page.getByText('Не загуби мене').count()).toBe(0);

    // The chat list shows the quiet warning while the store is this full.
    await b.page.locator('.dt-back').click();
    await b.page.locator('.cl-store-warn').waitFor({ timeout: TIMEOUT });
    await shot(b.page, 'chat-list-narrow.png');

    // Freeing space lets the same text go out.
    await emptyFill(b.page, filled);
    await b.page.locator('.lin-chat-row').first().click();
    await input.fill('Не загуби мене');
    await input.press('Enter');
    await ui.see(a.page, 'Не загуби мене');
    await expect.poll(() => b.page.getByText(STORE_FULL_TEXT).count()).toBe(0);
  });

  it('B deletes the whole chat for everyone from the list; A loses every message B sent', async () => {
    await ui.see(a.page, 'Не загуби мене');
    await b.page.locator('.dt-back').click();
    const row = b.page.locator('.lin-chat-row', { hasText: '@' + aliceName });
    const box = (await row.boundingBox())!;
    await b.page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await b.page.mouse.down();
    await b.page.locator('.sh-sheet').waitFor({ timeout: TIMEOUT });
    await b.page.mouse.up();
    await b.page.locator('.sh-sheet').getByText('Видалити чат у всіх', { exact: true }).click();
    await ui.see(b.page, 'Поки немає чатів');

    await ui.gone(a.page, 'Не загуби мене');
    await ui.gone(a.page, 'Привіт, Алісо!');
    // A's own picture stays: only B's messages were B's to delete.
    await ui.see(a.page, 'Ось кіт');
  });

  it('the new-chat screen explains own-account links, own username and unknown names', async () => {
    const page = a.page;
    await page.evaluate((key) => (location.hash = '#newchat?p=' + key.toUpperCase()), a.pubkey);
    await ui.see(page, 'Це посилання на ваш власний акаунт.');

    const field = page.getByPlaceholder('@username[@relay]');
    await field.fill('@' + aliceName.toUpperCase());
    expect(await field.inputValue()).toBe('@' + aliceName);
    await field.press('Enter');
    await ui.see(page, 'Це ви самі.');

    await field.fill('@nobody_here');
    await ui.button(page, 'Знайти');
    await ui.see(
      page,
      'Юзера немає на цьому сервері. Спробуйте написати повну адресу типу @nobody_here@relay.example.org',
    );

    await field.fill('@zz');
    await ui.button(page, 'Знайти');
    await ui.see(page, 'Некоректний юзернейм');
  });
});
