// The error every failed relay call raises: the relay's own explanation as the
// message, with the HTTP status and the parsed body for callers that map
// statuses or look for relay error codes.

export class RelayError extends Error {
  readonly status: number;
  readonly payload: unknown;

  constructor(message: string, status: number, payload: unknown) {
    super(message);
    this.name = 'RelayError';
    this.status = status;
    this.payload = payload;
  }
}

function field(payload: unknown, name: string): string | null {
  if (typeof payload !== 'object' || payload === null) return null;
  const value = (payload as Record<string, unknown>)[name];
  return typeof value === 'string' && value !== '' ? value : null;
}

/** The error for a refused call to the own relay: `error`, else `detail`, else "HTTP " + status. */
export function relayErrorFrom(status: number, payload: unknown): RelayError {
  const message = field(payload, 'error') ?? field(payload, 'detail') ?? `HTTP ${status}`;
  return new RelayError(message, status, payload);
}

/** The error for a refused call to another relay: `detail`, else "http_" + status. */
export function foreignRelayErrorFrom(status: number, payload: unknown): RelayError {
  return new RelayError(field(payload, 'detail') ?? `http_${status}`, status, payload);
}

/** The HTTP status of a relay error, or null for other failures (network errors have none). */
export function errorStatus(err: unknown): number | null {
  return err instanceof RelayError ? err.status : null;
}

/** The message of any thrown value, for texts and log lines. */
export function errorMessage(err: unknown): string {
  if (err instanceof Error) return err.message;
  return typeof err === 'string' ? err : String(err);
}
