// Direct envelopes: post (signed by the session's key), blob fetch by a
// recipient, read receipts to the sender, and delete-for-recipient signed by
// the sender.
#include "api/api.hpp"
#include "api/common.hpp"
#include "crypto/crypto.hpp"
#include "relay.hpp"
#include "util/clock.hpp"

namespace sivra::relay {
namespace {
// Caps the entries of one receipts call, so one write transaction handles at most 500.
constexpr std::size_t kMaxReadsPerCall = 500;

void post(const CallPtr& call) {
  const auto body = api::parseObject(call);
  // The session's key was checked at log-in, so `from` only has to equal it.
  const auto& from = api::requireString(body, "from");
  if (from != call->account) throw ApiError(403, "sender_mismatch", "sender_mismatch");
  const auto to = api::requirePubkey(body, "to");
  const auto ts = api::requireInt(body, "ts");
  const auto ttl = api::requireInt(body, "ttl");
  // The signature covers the Base64 text as sent, so the raw string is kept alongside the decoded
  // bytes.
  const auto& blobB64 = api::requireString(body, "blob");
  const auto blob = api::requireBase64(body, "blob", api::kMaxBlobBytes);
  const auto sig = api::requireHex(body, "sig", 64);
  // The signed ttl is stored as given, but the expiry is capped. A ttl of 90 days (7776000) still
  // expires at now plus 30 days.
  if (ttl <= 0) throw ApiError(400, "bad_request", "ttl: must be positive");
  const auto now = unixNow();
  api::requireFreshTimestamp(ts, now);
  const auto statement = crypto::envelopeStatement(blobB64, from, to, ts, ttl);
  if (!crypto::verifySignature(sig, crypto::utf8(statement), crypto::hexToBytes(from)))
    throw ApiError(400, "invalid_signature", "invalid_signature");

  // Shared so the write job can fill senderUsername and the continuation announces the completed
  // record.
  auto envelope = std::make_shared<EnvelopeRecord>();
  envelope->id = api::newEnvelopeId();
  envelope->sender = from;
  envelope->ts = ts;
  envelope->ttl = ttl;
  envelope->expiresAt = now + std::min(ttl, api::kMaxTtl);
  envelope->createdAt = now;
  api::runWrite(
      call,
      [envelope, blob, to](WriteTx& tx) {
        // The username is copied only when the store has an account for the sender.
        if (const auto sender = tx.account(*envelope->sender)) envelope->senderUsername = sender->username;
        // No delete-key hash is passed: direct envelopes are removed through deleteForRecipient
        // instead.
        tx.insertEnvelope(*envelope, blob, {to}, std::nullopt);
      },
      [call, envelope, to] {
        // The envelope is counted and the poster answered before the recipient's sockets are told.
        call->relay.metrics().envelopeQueued(1);
        call->replyJson({{"envelope_id", envelope->id}, {"expires_at", envelope->expiresAt}});
        api::announceNew(call->relay, to, *envelope);
      });
}

void fetchBlob(const CallPtr& call) {
  const auto& id = call->params.at(0);
  if (!api::isEnvelopeId(id)) throw ApiError(404, "not_found", "not_found");
  auto blob = std::make_shared<std::optional<Blob>>();
  // blobFor receives the caller's key and the current time, so the store decides whether this
  // account may read the blob now.
  api::runRead(
      call, [blob, id, pubkey = call->account](ReadTx& tx) { *blob = tx.blobFor(id, pubkey, unixNow()); },
      [call, blob] {
        if (!*blob) return call->replyError(404, "not_found", "not_found");
        // The blob is returned as raw bytes, not Base64.
        call->reply(Response{200, std::string((*blob)->begin(), (*blob)->end()), "application/octet-stream", {}});
      });
}

// Receipts are passed on only for envelopes that the caller received from the
// named sender; anything else is ignored silently (no oracle about envelopes).
void readReceipts(const CallPtr& call) {
  const auto body = api::parseObject(call);
  const auto reads = body.find("reads");
  if (reads == body.end() || !reads->is_array()) throw ApiError(400, "bad_request", "reads: expected array");
  // The whole batch is validated before the write, so one malformed entry rejects the entire call.
  if (reads->empty()) throw ApiError(400, "bad_request", "reads: empty");
  if (reads->size() > kMaxReadsPerCall) throw ApiError(400, "bad_request", "reads: too many");
  struct Item {
    std::string envelopeId;
    std::string sender;
    std::optional<std::string> groupId;
  };
  std::vector<Item> items;
  for (const auto& entry : *reads) {
    if (!entry.is_object()) throw ApiError(400, "bad_request", "reads: expected objects");
    Item item;
    item.envelopeId = api::requireString(entry, "envelope_id");
    item.sender = api::requirePubkey(entry, "sender_pubkey_hex");
    if (!api::isEnvelopeId(item.envelopeId)) throw ApiError(400, "bad_request", "envelope_id");
    const auto group = entry.find("group_id");
    // An absent group_id and a null one are treated alike, as no group.
    if (group != entry.end() && !group->is_null()) {
      if (!group->is_string()) throw ApiError(400, "bad_request", "group_id: expected string");
      item.groupId = group->get<std::string>();
    }
    items.push_back(std::move(item));
  }
  auto notices = std::make_shared<std::vector<api::Notice>>();
  Relay* relay = &call->relay;
  api::runWrite(
      call,
      [items, notices, reader = call->account, relay](WriteTx& tx) {
        const auto now = unixNow();
        for (const auto& item : items) {
          const auto envelope = tx.envelope(item.envelopeId, now);
          // Sealed envelopes, a wrong sender, a mismatched group or a caller who is not a
          // recipient each skip the entry without an error.
          if (!envelope || envelope->sealed || envelope->sender != item.sender) continue;
          if (envelope->groupId != item.groupId) continue;
          if (!tx.isRecipient(item.envelopeId, reader)) continue;
          api::Json frame = {{"type", "read"}, {"envelope_id", item.envelopeId}, {"reader", reader}};
          if (item.groupId) frame["group_id"] = *item.groupId;
          // The notice is addressed to the sender and kept no longer than the envelope lives.
          notices->push_back({item.sender, frame.dump(), envelope->expiresAt, false});
          api::keepIfOffline(*relay, tx, notices->back());
        }
      },
      [call, notices] {
        for (const auto& n : *notices) api::send(call->relay, n);
        // Counts entries that passed the checks, not frames delivered. Three reads with one wrong
        // sender answer accepted 2.
        call->replyJson({{"accepted", notices->size()}});
      });
}

void deleteForRecipient(const CallPtr& call) {
  const auto& id = call->params.at(0);
  if (!api::isEnvelopeId(id)) throw ApiError(404, "not_found", "not_found");
  const auto body = api::parseObject(call);
  const auto recipient = api::requirePubkey(body, "recipient_pubkey_hex");
  const auto signature = api::requireHex(body, "signature_hex", 64);
  const auto ts = api::requireInt(body, "ts");
  const auto now = unixNow();
  api::requireFreshTimestamp(ts, now);
  // The caller must be the sender. The statement signs only the envelope id and timestamp,
  // verified with the session's key.
  const auto statement = crypto::dmDeleteStatement(id, ts);
  if (!crypto::verifySignature(signature, crypto::utf8(statement), crypto::hexToBytes(call->account)))
    throw ApiError(403, "invalid_signature", "invalid_signature");
  auto notice = std::make_shared<api::Notice>();
  Relay* relay = &call->relay;
  api::runWrite(
      call,
      [id, recipient, sender = call->account, now, notice, relay](WriteTx& tx) {
        const auto envelope = tx.envelope(id, now);
        // Only the envelope's sender may delete it; others learn nothing.
        if (!envelope || envelope->sealed || envelope->sender != sender || !tx.isRecipient(id, recipient))
          throw ApiError(404, "not_found", "not_found");
        // Only this recipient's copy goes; the recipient is then sent a "deleted" notice, kept
        // until the envelope expires if offline.
        tx.removeForRecipient(id, recipient);
        *notice = api::Notice{recipient, api::Json{{"type", "deleted"}, {"envelope_id", id}, {"by", sender}}.dump(),
                              envelope->expiresAt, false};
        api::keepIfOffline(*relay, tx, *notice);
      },
      [call, notice] {
        // Sent after the commit, so a notice never precedes the removal it reports.
        api::send(call->relay, *notice);
        call->replyEmpty();
      });
}
}  // namespace

void registerEnvelopeRoutes(Relay& relay) {
  auto& r = relay.router();
  r.add(http::verb::post, "/api/v1/messages", Auth::session, post);
  r.add(http::verb::post, "/api/v1/messages/read", Auth::session, readReceipts);
  r.add(http::verb::get, "/api/v1/messages/{}", Auth::session, fetchBlob);
  r.add(http::verb::post, "/api/v1/messages/{}/delete-for-recipient", Auth::session, deleteForRecipient);
}

}  // namespace sivra::relay
