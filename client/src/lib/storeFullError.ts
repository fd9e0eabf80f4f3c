// Raised when a message cannot be filed because the device store refused the
// write (in practice: Web Storage is full). Outbound code raises it before
// anything is sent; inbound code raises it so the envelope is not
// acknowledged and the relay delivers it again later.

export const STORE_FULL = 'store_full';

export const STORE_FULL_TEXT =
  'Сховище пристрою заповнене, повідомлення не збережено. Звільніть місце: видаліть чати з фото чи голосовими, ' +
  'зменште час життя повідомлень або збережіть резервну копію й видаліть старі чати.';

export class StoreFullError extends Error {
  readonly code = STORE_FULL;

  constructor(message: string = STORE_FULL_TEXT) {
    super(message);
    this.name = 'StoreFullError';
  }
}

export function isStoreFullError(err: unknown): err is StoreFullError {
  return err instanceof StoreFullError || (err as { code?: unknown } | null)?.code === STORE_FULL;
}
