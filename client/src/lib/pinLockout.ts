import { unixNow } from './clock';
import { isPlainObject, readJson, removeKey, writeJson } from './storage';

// Wrong-PIN lockout with escalating waits, key "sivra.pin_lockout.v1".
// The record lives in storage, so a reload neither resets nor restarts a
// running lockout. There is no wipe after any number of wrong PINs.

export const PIN_LOCKOUT_KEY = 'sivra.pin_lockout.v1';

export type LockoutRecord = { wrong_count: number; locked_until: number; step: number };

export type LockoutStatus =
  | { locked: true; until: number; remaining_s: number }
  | { locked: false; wrong_count: number };

/** Wrong PINs per step and the wait each step imposes; the last row repeats. */
export const LOCKOUT_SCHEDULE: ReadonlyArray<{ wrong: number; cooldown_s: number }> = [
  { wrong: 5, cooldown_s: 30 },
  { wrong: 5, cooldown_s: 300 },
  { wrong: 5, cooldown_s: 3600 },
  { wrong: 5, cooldown_s: 86400 },
];
const LAST_STEP = LOCKOUT_SCHEDULE.length - 1;

function wholeNumber(value: unknown): number {
  return typeof value === 'number' && Number.isFinite(value) && value > 0 ? Math.floor(value) : 0;
}

function loadLockout(): LockoutRecord {
  const record = readJson(PIN_LOCKOUT_KEY);
  if (!isPlainObject(record)) return { wrong_count: 0, locked_until: 0, step: 0 };
  return {
    wrong_count: wholeNumber(record.wrong_count),
    locked_until: wholeNumber(record.locked_until),
    step: Math.min(wholeNumber(record.step), LAST_STEP),
  };
}

export function getLockoutStatus(): LockoutStatus {
  const record = loadLockout();
  const now = unixNow();
  if (record.locked_until > now) {
    return { locked: true, until: record.locked_until, remaining_s: record.locked_until - now };
  }
  return { locked: false, wrong_count: record.wrong_count };
}

/** Counts one wrong PIN; the fifth of a step starts that step's wait. */
export function recordWrongPin(): LockoutStatus {
  const record = loadLockout();
  record.wrong_count += 1;
  const row = LOCKOUT_SCHEDULE[Math.min(record.step, LAST_STEP)];
  if (record.wrong_count >= row.wrong) {
    record.locked_until = unixNow() + row.cooldown_s;
    record.wrong_count = 0;
    record.step = Math.min(record.step + 1, LAST_STEP);
  }
  // A record that cannot be written counts as zero attempts; nothing else breaks.
  writeJson(PIN_LOCKOUT_KEY, record);
  return getLockoutStatus();
}

/** Resets count, lock and step. */
export function clearLockout(): void {
  removeKey(PIN_LOCKOUT_KEY);
}

/** The text the unlock screen shows after a wrong PIN. */
export function wrongPinMessage(status: LockoutStatus): string {
  return status.locked ? `Забагато спроб. Зачекайте ${status.remaining_s}с.` : 'Неправильний PIN';
}
