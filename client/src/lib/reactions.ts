import type { Message } from './message';

// Emoji reactions on a message: one reaction per reactor, five emoji to
// choose from, at most 100 reactors recorded under one emoji.

export const REACTION_SET = ['👍', '❤️', '😂', '🔥', '😢'] as const;
export const MAX_REACTORS_PER_EMOJI = 100;

export type ReactionOp = 'add' | 'remove';

export function isReactionEmoji(emoji: unknown): boolean {
  return (REACTION_SET as readonly unknown[]).includes(emoji);
}

/** True when the change is allowed at all (before looking for the message). */
export function isValidReactionChange(emoji: unknown, op: unknown): op is ReactionOp {
  if (op === 'remove') return true;
  return op === 'add' && isReactionEmoji(emoji);
}

/**
 * Moves `reactor` to `emoji` ("add") or drops whatever reaction it had
 * ("remove", whatever emoji is given). Mutates `message.reactions`.
 */
export function applyReactionTo(message: Message, emoji: string, op: ReactionOp, reactor: string): void {
  const current = message.reactions;
  const reactions: Record<string, string[]> =
    typeof current === 'object' && current !== null && !Array.isArray(current) ? current : {};
  for (const key of Object.keys(reactions)) {
    const list = Array.isArray(reactions[key]) ? reactions[key].filter((r) => r !== reactor) : [];
    if (list.length) reactions[key] = list;
    else delete reactions[key];
  }
  if (op === 'add') {
    const list = reactions[emoji] ?? [];
    if (list.length < MAX_REACTORS_PER_EMOJI) list.push(reactor);
    if (list.length) reactions[emoji] = list;
  }
  message.reactions = reactions;
}

/** The emoji under which `reactor` is listed on the message, or null. */
export function reactionOf(message: Message, reactor: string): string | null {
  const reactions = message?.reactions;
  if (typeof reactions !== 'object' || reactions === null) return null;
  for (const [emoji, list] of Object.entries(reactions)) {
    if (Array.isArray(list) && list.includes(reactor)) return emoji;
  }
  return null;
}
