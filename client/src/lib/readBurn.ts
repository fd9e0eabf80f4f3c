import { readText, writeTextLogged } from './storage';

// Read-burn: messages vanish a fixed time after they were read. Key
// "sivra.read_burn.v1" holds "off" or a positive number of seconds as plain text.

export const READ_BURN_KEY = 'sivra.read_burn.v1';

/** Seconds after reading at which messages burn; 0 when off or unreadable. */
export function getReadBurnSeconds(): number {
  const text = readText(READ_BURN_KEY);
  if (text === null || !/^\d+$/.test(text.trim())) return 0;
  const seconds = Number(text.trim());
  return Number.isSafeInteger(seconds) && seconds > 0 ? seconds : 0;
}

/** Stores "off" for 0, a negative or a missing value, else the decimal number. */
export function setReadBurnSeconds(seconds: number | null | undefined): void {
  const value =
    typeof seconds === 'number' && Number.isFinite(seconds) && seconds > 0
      ? String(Math.floor(seconds))
      : 'off';
  // Write errors are ignored: the previous setting stays in force.
  writeTextLogged(READ_BURN_KEY, value, 'localStorage write failed:');
}
