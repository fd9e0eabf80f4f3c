// Called by the live-channel consumer for each newly filed incoming message.
export function notifyIncoming(_result: unknown): void {
  // filled in below
}
