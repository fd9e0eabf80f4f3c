// Sealed-sender envelopes: accepted without a session when the delivery token
// hashes to a token hash registered by the recipient; the announcement names
// no sender. Deleting one needs the key whose SHA-256 was given at posting.
#include "api/api.hpp"
#include "api/common.hpp"
#include "crypto/crypto.hpp"
#include "relay.hpp"
#include "util/clock.hpp"

namespace sivra::relay {
namespace {

// No session and no signature: the right to post comes only from a delivery token the recipient
// registered.
void post(const CallPtr& call) {
  const auto body = api::parseObject(call);
  const auto to = api::requirePubkey(body, "to");
  const auto ts = api::requireInt(body, "ts");
  const auto ttl = api::requireInt(body, "ttl");
  const auto blob = api::requireBase64(body, "blob", api::kMaxBlobBytes);
  const auto token = api::requireHex(body, "delivery_token", 32);
  // Stored with the envelope. Deleting later requires the 32 bytes whose SHA-256 this is.
  const auto deleteKeyHash = api::requireHex(body, "delete_key_hash", 32);
  if (ttl <= 0) throw ApiError(400, "bad_request", "ttl: must be positive");
  // Only a negative ts is refused; unlike direct posts, no freshness window is applied.
  if (ts < 0) throw ApiError(400, "bad_request", "ts: must not be negative");
  const auto now = unixNow();
  auto envelope = std::make_shared<EnvelopeRecord>();
  envelope->id = api::newEnvelopeId();
  // The sealed flag makes read receipts and deleteForRecipient skip this envelope.
  envelope->sealed = true;
  envelope->ts = ts;
  envelope->ttl = ttl;
  envelope->expiresAt = now + std::min(ttl, api::kMaxTtl);
  envelope->createdAt = now;
  api::runWrite(
      call,
      [envelope, blob, to, tokenHash = crypto::sha256(token), deleteKeyHash](WriteTx& tx) {
        // An unregistered hash, or a recipient without one, ends the job before anything is
        // inserted.
        if (!tx.hasInboxToken(to, tokenHash)) throw ApiError(403, "invalid_delivery_token", "invalid_delivery_token");
        tx.insertEnvelope(*envelope, blob, {to}, deleteKeyHash);
      },
      [call, envelope, to] {
        call->relay.metrics().envelopeQueued(1);
        call->replyJson({{"envelope_id", envelope->id}, {"expires_at", envelope->expiresAt}});
        api::announceNew(call->relay, to, *envelope);
      });
}

void remove(const CallPtr& call) {
  const auto& id = call->params.at(0);
  if (!api::isEnvelopeId(id)) throw ApiError(404, "not_found", "not_found");
  const auto body = api::parseObject(call);
  const auto key = api::requireHex(body, "delete_key", 32);
  api::runWrite(
      call,
      [id, keyHash = crypto::sha256(key)](WriteTx& tx) {
        // When the store returns no hash for this id at the current time, the answer is 404.
        const auto stored = tx.sealedDeleteKeyHash(id, unixNow());
        if (!stored) throw ApiError(404, "not_found", "not_found");
        // A constant-time comparison, so response timing does not depend on how much of the hash
        // matches.
        if (!crypto::constantTimeEqual(*stored, keyHash)) throw ApiError(403, "invalid_delete_key", "invalid_delete_key");
        tx.removeEnvelope(id);
      },
      [call] { call->replyEmpty(); });
}
}  // namespace

void registerSealedRoutes(Relay& relay) {
  relay.router().add(http::verb::post, "/api/v1/messages/sealed", Auth::none, post);
  relay.router().add(http::verb::post, "/api/v1/messages/sealed/{}/delete", Auth::none, remove);
}

}  // namespace sivra::relay
