import { vi } from 'vitest';

export type FakeCall = { method: string; url: string; headers: Record<string, string>; body: unknown };
export type FakeAnswer = { status?: number; json?: unknown; text?: string; bytes?: Uint8Array };
type Route = (call: FakeCall) => FakeAnswer | undefined;

/**
 * Replaces global fetch with a small router: each route sees the call and
 * answers or passes (undefined). Unrouted calls answer 404. Every call is
 * recorded in `calls`.
 */
export function installFakeFetch(...routes: Route[]) {
  const calls: FakeCall[] = [];
  const fake = vi.fn(async (input: string, init: RequestInit = {}) => {
    const headers = { ...(init.headers as Record<string, string> | undefined) };
    let body: unknown = init.body;
    if (typeof body === 'string') {
      try {
        body = JSON.parse(body);
      } catch {
        // keep the text
      }
    }
    const call = { method: init.method ?? 'GET', url: String(input), headers, body };
    calls.push(call);
    let answer: FakeAnswer | undefined;
    for (const route of routes) {
      answer = route(call);
      if (answer) break;
    }
    answer ??= { status: 404, json: { error: 'not_found' } };
    const payload: BodyInit | null =
      answer.bytes !== undefined ? (answer.bytes as BodyInit) : answer.json !== undefined ? JSON.stringify(answer.json) : answer.text ?? null;
    return new Response(payload, { status: answer.status ?? 200 });
  });
  vi.stubGlobal('fetch', fake);
  return { calls, fake };
}

export function route(method: string, pattern: RegExp | string, answer: FakeAnswer | ((call: FakeCall) => FakeAnswer)): Route {
  return (call) => {
    const path = new URL(call.url).pathname + new URL(call.url).search;
    const matches = typeof pattern === 'string' ? path === pattern : pattern.test(path);
    if (call.method !== method || !matches) return undefined;
    return typeof answer === 'function' ? answer(call) : answer;
  };
}
