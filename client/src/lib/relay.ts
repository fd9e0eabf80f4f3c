// The request layer: every call to the own relay goes through relayRequest or
// fetchBlob, every unauthenticated call to a peer's relay through
// relayRequestAt. No time-outs, retries or re-logins here: a call fails once
// and the caller decides.
import { currentRelayBase, stripTrailingSlashes } from './relayConfig';
import { foreignRelayErrorFrom, RelayError, relayErrorFrom } from './relayError';

let sessionToken = '';

/** Keeps the token of the latest log-in for authenticated calls (memory only). */
export function setSessionToken(token: string): void {
  sessionToken = token;
}

/** The token of the latest log-in of this run, or the empty string. */
export function currentSessionToken(): string {
  return sessionToken;
}

export type HttpMethod = 'GET' | 'POST' | 'PUT' | 'DELETE';

async function parseBody(response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch {
    return null;
  }
  if (text === '') return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

/**
 * Calls the current relay. Resolves with the parsed JSON body (null when empty
 * or not JSON); a non-success status raises a RelayError; a network failure
 * reaches the caller as the platform's error.
 */
export async function relayRequest<T = unknown>(
  method: HttpMethod,
  path: string,
  body?: unknown,
  auth = false,
): Promise<T> {
  const headers: Record<string, string> = { 'Content-Type': 'application/json' };
  if (auth && sessionToken) headers.Authorization = `Bearer ${sessionToken}`;
  const response = await fetch(currentRelayBase() + path, {
    method,
    headers,
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const payload = await parseBody(response);
  if (!response.ok) throw relayErrorFrom(response.status, payload);
  return payload as T;
}

/** The raw bytes of an envelope's blob from the own relay (authenticated). */
export async function fetchBlob(envelopeId: string): Promise<Uint8Array> {
  const response = await fetch(`${currentRelayBase()}/api/v1/messages/${envelopeId}`, {
    headers: { Authorization: `Bearer ${sessionToken}` },
  });
  if (!response.ok) {
    const payload = await parseBody(response);
    throw new RelayError(`HTTP ${response.status}`, response.status, payload);
  }
  return new Uint8Array(await response.arrayBuffer());
}

/** An unauthenticated POST to another relay (sealed-sender calls on a peer's home relay). */
export async function relayRequestAt<T = unknown>(base: string, path: string, body: unknown): Promise<T> {
  const response = await fetch(stripTrailingSlashes(base) + path, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify(body),
  });
  const payload = await parseBody(response);
  if (!response.ok) throw foreignRelayErrorFrom(response.status, payload);
  return payload as T;
}
