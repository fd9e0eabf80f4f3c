// Where each chat was left, for the rest of the run: "bottom" or the distance
// in pixels between the scroll position and the end of the timeline.
export type ScrollMark = 'bottom' | number;

const memory = new Map<string, ScrollMark>();

export const NEAR_BOTTOM_PX = 80;

export function rememberScroll(peer: string, el: HTMLElement): boolean {
  const fromEnd = el.scrollHeight - el.scrollTop;
  const nearBottom = fromEnd - el.clientHeight < NEAR_BOTTOM_PX;
  memory.set(peer, nearBottom ? 'bottom' : fromEnd);
  return nearBottom;
}

export function restoreScroll(peer: string, el: HTMLElement): void {
  const mark = memory.get(peer);
  if (mark === undefined || mark === 'bottom') el.scrollTop = el.scrollHeight;
  else el.scrollTop = Math.max(0, el.scrollHeight - mark);
}

export function isNearBottom(el: HTMLElement): boolean {
  return el.scrollHeight - el.scrollTop - el.clientHeight < NEAR_BOTTOM_PX;
}
