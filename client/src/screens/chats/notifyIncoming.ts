import { getConversation } from '../../lib/conversations';
import { displayTitle } from '../../lib/displayName';
import { playMessageSound } from '../../lib/sound';
import { notificationBody, showMessageNotification } from '../../lib/notifications';
import { navigate } from '../shared/navigate';

// Attention for one newly filed incoming message, called by the live-channel
// consumer for single new envelopes (never for the catch-up batch). Messages
// with text (a caption counts) raise a notification, which plays the sound
// too; voice notes, pictures without caption and undecryptable messages only
// play the sound. Mail plays the sound only. Local sound and notifications do
// not consult the mute list: muting governs push and the muted marks.

interface FiledDirect {
  direction?: string;
  status?: string;
  text?: string | null;
  peer_pubkey?: string;
  sender_username?: string | null;
  peer_username?: string | null;
}

interface FiledGroup extends FiledDirect {
  group_id?: string;
  group_name?: string | null;
  sender_pubkey?: string;
}

export interface NotifyContext {
  /** The sender's username as the store knows it (direct messages). */
  senderUsername?: string | null;
  /** The group's name (group messages). */
  groupName?: string | null;
}

/** What the notification for a filed message says, or null when it only plays the sound. */
export function describeIncoming(
  result: unknown,
  context: NotifyContext = {},
): { title: string; body: string; peerPubkey: string; route: string } | null {
  if (!result || typeof result !== 'object') return null;
  const r = result as FiledGroup & { __mail?: boolean };
  if (r.__mail) return null;
  if (r.direction !== undefined && r.direction !== 'in') return null;
  if (r.status === 'undecryptable') return null;
  const text = typeof r.text === 'string' ? r.text : '';
  if (!text) return null;
  const body = notificationBody(text);
  if (r.group_id) {
    const sender = r.sender_pubkey ?? '';
    const username = r.sender_username ?? null;
    const groupName = context.groupName ?? r.group_name ?? null;
    return {
      title: (groupName || 'Група') + ' · ' + displayTitle(username, sender),
      body,
      peerPubkey: r.group_id,
      route: 'group/' + r.group_id,
    };
  }
  const peer = r.peer_pubkey;
  if (!peer) return null;
  const username =
    context.senderUsername ?? r.sender_username ?? r.peer_username ?? getConversation(peer)?.peer_username ?? null;
  return { title: displayTitle(username, peer), body, peerPubkey: peer, route: 'chat/' + peer };
}

export function notifyIncoming(result: unknown, context: NotifyContext = {}): void {
  if (!result || typeof result !== 'object') return;
  const r = result as { direction?: string; __mail?: boolean; isNew?: boolean };
  if (r.__mail) {
    if (r.isNew !== false) playMessageSound();
    return;
  }
  if (r.direction !== undefined && r.direction !== 'in') return;
  const note = describeIncoming(result, context);
  if (!note) {
    playMessageSound();
    return;
  }
  showMessageNotification({
    title: note.title,
    body: note.body,
    peerPubkey: note.peerPubkey,
    onClick: () => navigate(note.route),
  });
}
