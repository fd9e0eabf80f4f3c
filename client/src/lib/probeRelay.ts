// Checks a relay address the user typed before the client switches to it.
import { stripTrailingSlashes } from './relayConfig';

export const PROBE_TIMEOUT_MS = 8000;

export const PROBE_BAD_ADDRESS = 'Адреса має вигляд https://relay.yourdomain.com';
export const PROBE_NO_ANSWER = 'Релей не відповідає — перевірте адресу і що сервер запущено';
export const PROBE_HTTP_ERROR = 'Релей відповів помилкою ';
export const PROBE_NOT_A_RELAY = 'Це не схоже на Sivra-релей';

const RELAY_ADDRESS = /^https:\/\/[a-z0-9.-]*\.[a-z]{2,}(:\d+)?$/i;

export type ProbeResult = {
  ok: true;
  url: string;
  name: string;
  version: unknown;
  onion: string | null;
};

export async function probeRelay(typed: string): Promise<ProbeResult> {
  const url = stripTrailingSlashes(String(typed ?? '').trim());
  if (!RELAY_ADDRESS.test(url)) throw new Error(PROBE_BAD_ADDRESS);

  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), PROBE_TIMEOUT_MS);
  let response: Response;
  try {
    response = await fetch(`${url}/health`, { signal: controller.signal });
  } catch {
    throw new Error(PROBE_NO_ANSWER);
  } finally {
    clearTimeout(timer);
  }
  if (!response.ok) throw new Error(PROBE_HTTP_ERROR + response.status);

  let health: Record<string, unknown>;
  try {
    health = (await response.json()) as Record<string, unknown>;
  } catch {
    throw new Error(PROBE_NOT_A_RELAY);
  }
  if (typeof health !== 'object' || health === null || health.status !== 'ok' || health.version == null) {
    throw new Error(PROBE_NOT_A_RELAY);
  }
  const name = typeof health.relay_name === 'string' && health.relay_name !== '' ? health.relay_name : url;
  const onion = typeof health.onion === 'string' && health.onion !== '' ? health.onion : null;
  return { ok: true, url, name, version: health.version, onion };
}
