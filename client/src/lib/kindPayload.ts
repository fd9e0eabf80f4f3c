// Message payloads: JSON objects with a string `kind`. Control kinds steer
// the peer's client and are never filed as messages.

export const CONTROL_KINDS = ['group_key', 'group_key_request', 'reaction', 'sealed_token'] as const;

export type KindPayload = Record<string, unknown> & { kind: string };

export type TextPayload = { kind: 'text'; text: string };
export type ImagePayload = { kind: 'image'; data_b64: string; mime: string; w: number; h: number; caption: string };
export type VoicePayload = { kind: 'voice'; data_b64: string; mime: string; duration_ms: number };
export type ReactionPayload = { kind: 'reaction'; target_envelope_id: string; emoji: string; op: 'add' | 'remove' };

/**
 * The payload object when `plaintext` is a kind payload (at least two
 * characters, begins with "{", parses to an object with a string `kind`),
 * else null (bare text).
 */
export function parseKindPayload(plaintext: unknown): KindPayload | null {
  if (typeof plaintext !== 'string' || plaintext.length < 2 || plaintext[0] !== '{') return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(plaintext);
  } catch {
    return null;
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return null;
  return typeof (parsed as { kind?: unknown }).kind === 'string' ? (parsed as KindPayload) : null;
}

export function isControlKind(kind: unknown): boolean {
  return (CONTROL_KINDS as readonly unknown[]).includes(kind);
}
