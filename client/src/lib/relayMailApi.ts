// Typed calls for the mail gateway (all authenticated). Alias names and local
// parts are percent-encoded.
import { relayRequest } from './relay';
import { pathSegment } from './relayApi';

export type MailAlias = { alias: string; address: string; primary: boolean; label: string | null; status: string };
export type MailAliases = { quota: number; used: number; aliases: MailAlias[] };
export type MailAttachment = { filename: string; content_type: string; b64: string };

export function listMailAliases(): Promise<MailAliases> {
  return relayRequest('GET', '/api/v1/mail/aliases', undefined, true);
}

export function createMailAlias(args: { alias?: string | null; primary?: boolean; label?: string | null }): Promise<unknown> {
  const body = { alias: args.alias ?? null, primary: args.primary ?? false, label: args.label ?? null };
  return relayRequest('POST', '/api/v1/mail/aliases', body, true);
}

export function setMailAliasLabel(alias: string, label: string | null): Promise<unknown> {
  return relayRequest('POST', `/api/v1/mail/aliases/${pathSegment(alias)}/label`, { label }, true);
}

export function pauseMailAlias(alias: string): Promise<unknown> {
  return relayRequest('POST', `/api/v1/mail/aliases/${pathSegment(alias)}/pause`, undefined, true);
}

export function resumeMailAlias(alias: string): Promise<unknown> {
  return relayRequest('POST', `/api/v1/mail/aliases/${pathSegment(alias)}/resume`, undefined, true);
}

export function deleteMailAlias(alias: string): Promise<unknown> {
  return relayRequest('DELETE', `/api/v1/mail/aliases/${pathSegment(alias)}`, undefined, true);
}

export function resolveMailLocalPart(localPart: string): Promise<{ pubkey_hex: string }> {
  return relayRequest('GET', `/api/v1/mail/resolve/${pathSegment(localPart)}`, undefined, true);
}

export function sendExternalMail(args: {
  toAddress: string;
  fromAlias: string;
  subject: string;
  text: string;
  attachments?: MailAttachment[];
  inReplyTo?: string | null;
  references?: string | null;
}): Promise<unknown> {
  return relayRequest(
    'POST',
    '/api/v1/mail/send',
    {
      to_alias: args.toAddress,
      from_alias: args.fromAlias,
      subject: args.subject,
      text: args.text,
      attachments: args.attachments ?? [],
      in_reply_to: args.inReplyTo ?? null,
      references: args.references ?? null,
    },
    true,
  );
}

export function sendInternalMail(args: {
  toLocalPart: string;
  blobB64: string;
  fromAlias?: string | null;
}): Promise<{ status: 'sent' | 'duplicate' }> {
  const body = { to_alias: args.toLocalPart, blob_b64: args.blobB64, from_alias: args.fromAlias ?? null };
  return relayRequest('POST', '/api/v1/mail/send', body, true);
}

export function getOutboundMailStatus(): Promise<{ items?: { ref: string; status: string; error: string | null }[] }> {
  return relayRequest('GET', '/api/v1/mail/outbound/status', undefined, true);
}
