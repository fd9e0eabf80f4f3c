// Small drivers for the onboarding and shell tests: what a user does, found
// by what a user sees.
import { mkdirSync } from 'node:fs';
import path from 'node:path';
import type { Browser, BrowserContext, Page } from 'playwright-core';
import { artifactsDir } from '../support/browser';

export const WIDE = { width: 1200, height: 800 };
export const NARROW = { width: 420, height: 820 };
export const TIMEOUT = 20_000;
/** PIN derivations (Argon2id and the earlier-format fallback) are slow on a loaded machine. */
export const PIN_TIMEOUT = 60_000;

export function drivers(page: Page) {
  const text = (t: string) => page.getByText(t, { exact: true }).first();
  return {
    page,
    text,
    click: (t: string) => text(t).click(),
    button: (name: string) => page.getByRole('button', { name, exact: true }).first(),
    see: (t: string, timeout = TIMEOUT) => text(t).waitFor({ state: 'visible', timeout }),
    gone: (t: string, timeout = TIMEOUT) => text(t).waitFor({ state: 'detached', timeout }),
    screen: (name: string, timeout = TIMEOUT) =>
      page.locator(`[data-screen="${name}"]`).first().waitFor({ state: 'visible', timeout }),
    /** Types digits into the PIN screen's invisible field, which keeps the focus. */
    typePin: async (pin: string) => {
      await page.locator('.pin-field:not([disabled])').waitFor({ state: 'attached', timeout: PIN_TIMEOUT });
      await page.locator('.pin-field').focus();
      await page.keyboard.type(pin);
    },
    hash: () => page.evaluate(() => location.hash),
    storage: (key: string) => page.evaluate((k) => localStorage.getItem(k), key),
  };
}

export type Ui = ReturnType<typeof drivers>;

export async function shot(page: Page, name: string): Promise<void> {
  const dir = artifactsDir('screenshots');
  mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name) });
}

export async function newPage(
  browser: Browser,
  viewport: { width: number; height: number },
): Promise<{ context: BrowserContext; page: Page; dialogs: string[]; errors: string[] }> {
  const context = await browser.newContext({ viewport });
  const page = await context.newPage();
  const dialogs: string[] = [];
  const errors: string[] = [];
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    void dialog.accept();
  });
  page.on('pageerror', (err) => errors.push(err.message));
  return { context, page, dialogs, errors };
}

/**
 * Brings an account in with its 24 words from the welcome screen and skips the
 * PIN, ending on the chat list (or on a pending route).
 */
export async function logInWithWords(ui: Ui, base: string, mnemonic: string): Promise<void> {
  await ui.page.goto(`${base}/web/`);
  await ui.click('У мене вже є акаунт');
  await ui.page.getByPlaceholder('word1 word2 word3 ...').fill(mnemonic);
  await ui.button('Увійти').click();
  await ui.click('Пропустити — захищу пізніше');
}
