/// <reference lib="webworker" />
// Runs secret-blob key derivations off the page thread (Argon2id at 16 MiB
// and PBKDF2 each take around a second). Every request gets exactly one reply.
import { decryptWithSecret, encryptWithSecret } from './secretBlob';
import type { SecretBlobReply, SecretBlobRequest } from './secretBlobAsync';

const scope = self as unknown as DedicatedWorkerGlobalScope;

scope.onmessage = (event: MessageEvent<SecretBlobRequest>) => {
  const request = event.data;
  let reply: SecretBlobReply;
  try {
    reply =
      request.op === 'encrypt'
        ? { id: request.id, ok: true, blobB64: encryptWithSecret(request.plaintext, request.secret) }
        : { id: request.id, ok: true, plaintext: decryptWithSecret(request.blobB64, request.secret) };
  } catch (err) {
    reply = { id: request.id, ok: false, message: err instanceof Error ? err.message : String(err) };
  }
  scope.postMessage(reply);
};
