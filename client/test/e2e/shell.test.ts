// The window shell in real Chromium against the real relay: two panes from
// 900 px on and one column below, the Ctrl+K palette, the Escape rule, the
// connection banner while the relay is away, the title with the unread
// count (blinking while hidden) and screen transitions that respect reduced
// motion. Screenshots of the main screens at both widths go to the artefacts.
import type { Page } from 'playwright-core';
import type { Browser } from 'playwright-core';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { generateIdentity } from '../../src/lib/crypto';
import { launchChromium } from '../support/browser';
import { startRelay, type RunningRelay } from '../support/relay';
import { drivers, logInWithWords, NARROW, newPage, shot, TIMEOUT, WIDE } from './onboardingDrivers';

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

const named = generateIdentity().pubkeyHex;
const unnamed = generateIdentity().pubkeyHex;
const silent = generateIdentity().pubkeyHex;

/** Three conversations: one with two unread messages, one read, one without messages. */
function seededConversations() {
  const now = Math.floor(Date.now() / 1000);
  const message = (peer: string, n: number, read: boolean) => ({
    id: `recv-${peer.slice(0, 8)}${n}`,
    envelope_id: `${peer.slice(0, 8)}-${n}`,
    direction: 'in',
    peer_pubkey: peer,
    text: `привіт ${n}`,
    ts: now - 60 + n,
    ttl: 86400,
    status: 'received',
    ...(read ? { read_at: now } : {}),
  });
  const conv = (peer: string, username: string | null, messages: unknown[], updated: number) => ({
    peer_pubkey: peer,
    peer_username: username,
    peer_home_relay: null,
    messages,
    updated_at: updated,
  });
  return {
    [named]: conv(named, 'bob_peer', [message(named, 1, false), message(named, 2, false)], now),
    [unnamed]: conv(unnamed, null, [message(unnamed, 1, true)], now - 10),
    [silent]: conv(silent, 'nobody_here', [], now - 20),
  };
}

async function openPalette(page: Page) {
  await page.keyboard.press('Control+k');
  await page.getByPlaceholder('Куди перейти?  (↑↓ + Enter)').waitFor({ timeout: TIMEOUT });
}

describe('window shell', () => {
  it('lays out, navigates by keyboard and shows connection state and unread count', async () => {
    const { page, context, errors } = await newPage(browser, WIDE);
    const ui = drivers(page);
    await logInWithWords(ui, relay.base, generateIdentity().mnemonic);
    await page.locator('.dt-left .cl-screen').waitFor({ timeout: TIMEOUT });
    await ui.see('Оберіть чат');
    await ui.see('або створіть новий, щоб почати розмову');

    await page.evaluate((convs) => localStorage.setItem('sivra.conv.v1', JSON.stringify(convs)), seededConversations());
    await page.reload();
    await page.locator('.dt-left .cl-screen').waitFor({ timeout: TIMEOUT });
    await page.waitForFunction(() => document.title === '(2) Sivra', undefined, { timeout: TIMEOUT });
    await shot(page, 'shell-chats-wide.png');

    // The title blinks while messages wait and the window is hidden, and stops when it is shown.
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    await page.waitForFunction(() => document.title === '● (2) Sivra', undefined, { timeout: TIMEOUT });
    await page.waitForFunction(() => document.title === '(2) Sivra', undefined, { timeout: TIMEOUT });
    await page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => false });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    const titles = await page.evaluate(async () => {
      const seen = new Set<string>();
      for (let i = 0; i < 14; i++) {
        seen.add(document.title);
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      return [...seen];
    });
    expect(titles).toEqual(['(2) Sivra']);

    // Ctrl+K lists conversations with messages only; typing filters in any case; Enter opens.
    await openPalette(page);
    const rows = page.locator('.pal-row .pal-label');
    expect(await rows.allTextContents()).toEqual(['@bob_peer', unnamed.slice(0, 10) + '…']);
    await shot(page, 'shell-palette-wide.png');
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    expect(await page.locator('.pal-row.sel .pal-label').textContent()).toBe(unnamed.slice(0, 10) + '…');
    await page.keyboard.type('BOB');
    expect(await rows.allTextContents()).toEqual(['@bob_peer']);
    await page.keyboard.press('Enter');
    await page.waitForFunction((peer) => location.hash === '#chat/' + peer, named, { timeout: TIMEOUT });
    expect(await page.locator('.pal-backdrop').count()).toBe(0);
    await page.locator('.dt-left .cl-screen').waitFor({ timeout: TIMEOUT });
    await page.waitForFunction(() => document.title.endsWith('@bob_peer — Sivra'), undefined, { timeout: TIMEOUT });
    await page.waitForFunction(() => document.activeElement?.tagName === 'TEXTAREA', undefined, { timeout: TIMEOUT });
    await shot(page, 'shell-chat-wide.png');

    // Escape in the palette only closes the palette; without an overlay it goes to the chat list.
    await openPalette(page);
    await page.keyboard.press('Escape');
    await page.locator('.pal-backdrop').waitFor({ state: 'detached', timeout: TIMEOUT });
    expect(await ui.hash()).toBe('#chat/' + named);
    await page.keyboard.press('Escape');
    await page.waitForFunction(() => location.hash === '#chats', undefined, { timeout: TIMEOUT });

    // While the relay is away the banner shows, and Escape does not leave the screen.
    await page.evaluate((peer) => (location.hash = '#chat/' + peer), unnamed);
    await relay.stop();
    await page.locator('.conn-banner').waitFor({ timeout: TIMEOUT });
    const bannerText = await page.locator('.conn-banner').textContent();
    expect(['З’єднання…', 'З’єднання втрачено, відновлюємо…', 'Немає з’єднання, повторюємо…']).toContain(bannerText);
    await shot(page, 'shell-banner-wide.png');
    await page.keyboard.press('Escape');
    expect(await ui.hash()).toBe('#chat/' + unnamed);
    await relay.restart();
    await page.locator('.conn-banner').waitFor({ state: 'detached', timeout: 45_000 });

    // Narrow: one column, same route, no palette.
    await page.setViewportSize(NARROW);
    await page.locator('.dt-left').waitFor({ state: 'detached', timeout: TIMEOUT });
    expect(await ui.hash()).toBe('#chat/' + unnamed);
    await page.keyboard.press('Control+k');
    expect(await page.locator('.pal-backdrop').count()).toBe(0);
    await page.keyboard.press('Escape');
    expect(await ui.hash()).toBe('#chat/' + unnamed);
    await shot(page, 'shell-chat-narrow.png');
    await page.evaluate(() => (location.hash = '#chats'));
    await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });
    await shot(page, 'shell-chats-narrow.png');

    // Back to wide without losing the route.
    await page.evaluate((peer) => (location.hash = '#chat/' + peer), named);
    await page.setViewportSize(WIDE);
    await page.locator('.dt-left .cl-screen').waitFor({ timeout: TIMEOUT });
    expect(await ui.hash()).toBe('#chat/' + named);

    expect(errors).toEqual([]);
    await context.close();
  });

  it('slides between screens, and swaps at once when reduced motion is asked for', async () => {
    const { page, context } = await newPage(browser, NARROW);
    const ui = drivers(page);
    await logInWithWords(ui, relay.base, generateIdentity().mnemonic);
    await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });

    const layersAfter = (hash: string) =>
      page.evaluate(async (h) => {
        location.hash = h;
        await new Promise((resolve) => requestAnimationFrame(() => resolve(null)));
        return document.querySelectorAll('.tr-layer').length;
      }, hash);

    expect(await layersAfter('#muted')).toBe(2);
    await page.waitForFunction(() => document.querySelectorAll('.tr-layer').length === 1, undefined, { timeout: TIMEOUT });
    await page.emulateMedia({ reducedMotion: 'reduce' });
    expect(await layersAfter('#chats')).toBe(1);
    expect(await layersAfter('#muted')).toBe(1);
    await context.close();
  });

  it('a chat route without its key falls back to the chat list', async () => {
    const { page, context } = await newPage(browser, WIDE);
    const ui = drivers(page);
    await logInWithWords(ui, relay.base, generateIdentity().mnemonic);
    await page.locator('.cl-screen').first().waitFor({ timeout: TIMEOUT });
    await page.evaluate(() => (location.hash = '#chat'));
    await page.waitForFunction(() => location.hash === '#chats', undefined, { timeout: TIMEOUT });
    await page.evaluate(() => (location.hash = '#nothing-here'));
    await ui.screen('splash');
    await context.close();
  });
});
