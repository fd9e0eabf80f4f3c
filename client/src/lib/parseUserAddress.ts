// A user address as typed on the new-chat and group-info screens:
// an optional "@", a username, and optionally "@" plus the host name of the
// relay that holds the username.

export type UserAddress = { username: string; relay: string | null };

const USERNAME_PATTERN = /^[a-z][a-z0-9_]{2,19}$/;
const HOST_LABEL_PATTERN = /^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/i;

function isHostName(text: string): boolean {
  const labels = text.split('.');
  return labels.length >= 2 && labels.every((label) => HOST_LABEL_PATTERN.test(label));
}

/** Splits a typed address; fails with the Ukrainian text shown to the user. */
export function parseUserAddress(input: unknown): UserAddress {
  if (typeof input !== 'string' || input.trim() === '') throw new Error('пуста адреса');
  let text = input.trim();
  if (text.startsWith('@')) text = text.slice(1);
  const at = text.indexOf('@');
  const username = (at >= 0 ? text.slice(0, at) : text).toLowerCase();
  const relay = at >= 0 ? text.slice(at + 1).toLowerCase() : null;
  if (!USERNAME_PATTERN.test(username)) throw new Error('Некоректний юзернейм');
  if (relay !== null && !isHostName(relay)) throw new Error('Некоректний адрес relay');
  return { username, relay };
}
