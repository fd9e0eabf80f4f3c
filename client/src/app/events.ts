// Window events by which screens learn that stored data changed.

export const CONV_UPDATE = 'sivra-conv-update';
export const GROUP_UPDATE = 'sivra-group-update';
export const MAIL_UPDATE = 'sivra-mail-update';

export function dispatchConvUpdate(peerPubkey: string): void {
  window.dispatchEvent(new CustomEvent(CONV_UPDATE, { detail: { peerPubkey } }));
}

export function dispatchGroupUpdate(groupId: string, gone = false): void {
  const detail = gone ? { groupId, gone: true } : { groupId };
  window.dispatchEvent(new CustomEvent(GROUP_UPDATE, { detail }));
}

export function dispatchMailUpdate(result?: unknown): void {
  window.dispatchEvent(new CustomEvent(MAIL_UPDATE, { detail: result }));
}
