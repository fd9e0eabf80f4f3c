// The relay's notices about direct messages the user already has: the peer
// deleted one of theirs, or read one of the user's.
import { markOutgoingRead, removeMessageByEnvelope } from './conversations';

function announceConversation(peerPubkey: string): void {
  if (typeof window === 'undefined' || typeof CustomEvent === 'undefined') return;
  window.dispatchEvent(new CustomEvent('sivra-conv-update', { detail: { peerPubkey } }));
}

/**
 * A "deleted" notice: removes the peer's message. Returns the peer whose
 * conversation changed (after announcing it), or null. Group notices are not
 * handled here.
 */
export function handleDeletedNotice(notice: { envelopeId: string; by: string; groupId: string | null }): string | null {
  if (notice.groupId || !notice.by || !notice.envelopeId) return null;
  const removed = removeMessageByEnvelope(notice.by, notice.envelopeId);
  if (!removed) return null;
  announceConversation(notice.by);
  return notice.by;
}

/** A "read" notice: marks the user's message read. Returns the reader when something changed. */
export function handleReadNotice(notice: { envelopeId: string; readerPubkey: string; groupId: string | null }): string | null {
  if (notice.groupId || !notice.readerPubkey || !notice.envelopeId) return null;
  const marked = markOutgoingRead(notice.readerPubkey, notice.envelopeId);
  if (!marked) return null;
  announceConversation(notice.readerPubkey);
  return notice.readerPubkey;
}
