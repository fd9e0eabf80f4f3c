/*
 * Implements the shared request checks and the bridge from handlers to the store. Each require
 * helper returns the parsed value or throws ApiError, which becomes the error reply. runRead and
 * runWrite hand a job to the store and post the continuation back to the call's executor, so
 * replies are written there. The notice helpers at the end pair a store write inside a transaction
 * with a socket send after the commit.
 */
#include "api/common.hpp"

#include <mutex>
#include <unordered_set>

#include "crypto/crypto.hpp"
#include "relay.hpp"

namespace sivra::relay::api {

Json parseObject(const CallPtr& call) {
  // Parsing with exceptions off: malformed text yields a discarded value instead of throwing, and
  // that is mapped to bad_json.
  auto body = Json::parse(call->request.body, nullptr, false);
  if (body.is_discarded()) throw ApiError(400, "bad_json", "bad_json");
  if (!body.is_object()) throw ApiError(400, "bad_json", "expected_object");
  return body;
}

const std::string& requireString(const Json& body, const char* field) {
  const auto it = body.find(field);
  if (it == body.end() || !it->is_string()) throw ApiError(400, "bad_request", std::string(field) + ": expected string");
  return it->get_ref<const std::string&>();
}

std::int64_t requireInt(const Json& body, const char* field) {
  const auto it = body.find(field);
  if (it == body.end() || !(it->is_number_integer() || it->is_number_unsigned()))
    throw ApiError(400, "bad_request", std::string(field) + ": expected integer");
  // Large non-negative JSON numbers are held as unsigned. Anything above INT64_MAX is refused here
  // rather than converted; for example 9223372036854775808 gives "out of range".
  if (it->is_number_unsigned() && it->get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    throw ApiError(400, "bad_request", std::string(field) + ": out of range");
  return it->get<std::int64_t>();
}

bool isLowerHex(const std::string& text, std::size_t length) {
  if (text.size() != length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

namespace {
// Keys already found to be valid points. The point check costs about as much as
// a signature verification, and the same recipients come back all the time.
class ValidKeyCache {
 public:
  bool contains(const std::string& key) {
    std::lock_guard lock(mutex_);
    return keys_.count(key) != 0;
  }
  void insert(const std::string& key) {
    std::lock_guard lock(mutex_);
    // When 65536 keys are held, the next insert empties the whole set, which keeps memory bounded.
    // Keys then simply get checked again.
    if (keys_.size() >= kCapacity) keys_.clear();
    keys_.insert(key);
  }

 private:
  static constexpr std::size_t kCapacity = 65536;
  // Guards the set against concurrent callers of isPubkey.
  std::mutex mutex_;
  std::unordered_set<std::string> keys_;
};
ValidKeyCache validKeys;
}  // namespace

bool isPubkey(const std::string& text) {
  if (!isLowerHex(text, 64)) return false;
  // The format check runs before the cache, so only 64-character lowercase hex strings ever enter
  // it. A cache hit skips the point check.
  if (validKeys.contains(text)) return true;
  if (!crypto::isValidPubkeyHex(text)) return false;
  validKeys.insert(text);
  return true;
}

std::string requirePubkey(const Json& body, const char* field) {
  const auto it = body.find(field);
  if (it == body.end() || !it->is_string()) throw ApiError(400, "bad_request", std::string(field) + ": expected string");
  const auto& text = it->get_ref<const std::string&>();
  if (!isPubkey(text)) throw ApiError(400, "invalid_pubkey", field);
  return text;
}

Blob requireHex(const Json& body, const char* field, std::size_t bytes) {
  const auto& text = requireString(body, field);
  if (!isLowerHex(text, bytes * 2)) throw ApiError(400, "invalid_hex", field);
  return crypto::hexToBytes(text);
}

Blob requireBase64(const Json& body, const char* field, std::size_t maxBytes) {
  const auto& text = requireString(body, field);
  // A cheap length bound before decoding. Example: maxBytes 4096 gives (1365 + 2) * 4 = 5468
  // characters, while 4096 bytes encode to 5464. The exact byte limit is enforced after decoding.
  if (text.size() > (maxBytes / 3 + 2) * 4) throw ApiError(413, "blob_too_large", field);
  for (char c : text) {
    // Only the standard alphabet and '=' pass. Where padding may sit is left to the decoder.
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
                    c == '/' || c == '=';
    if (!ok) throw ApiError(400, "invalid_base64", field);
  }
  auto decoded = crypto::tryBase64ToBytes(text);
  if (!decoded) throw ApiError(400, "invalid_base64", field);
  if (decoded->empty()) throw ApiError(400, "bad_request", std::string(field) + ": empty");
  if (decoded->size() > maxBytes) throw ApiError(413, "blob_too_large", field);
  return std::move(*decoded);
}

void requireFreshTimestamp(std::int64_t ts, std::int64_t now) {
  // The window is inclusive: with now = 1000, timestamps 700 through 1300 pass.
  if (ts < now - kClockSkew || ts > now + kClockSkew) throw ApiError(401, "stale_timestamp", "stale_timestamp");
}

bool isEnvelopeId(const std::string& text) { return isLowerHex(text, 32); }

// 16 random bytes give the 32 hex characters that isEnvelopeId accepts.
std::string newEnvelopeId() { return crypto::bytesToHex(crypto::randomBytes(16)); }

bool isValidUsername(const std::string& name) {
  // Usernames are 3 to 20 characters: a lowercase first letter, then lowercase letters, digits or
  // underscores.
  if (name.size() < 3 || name.size() > 20) return false;
  if (!(name[0] >= 'a' && name[0] <= 'z')) return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  return true;
}

void runRead(const CallPtr& call, Store::ReadJob job, std::function<void()> then) {
  call->relay.store().read(std::move(job), [call, then = std::move(then)](std::exception_ptr error) mutable {
    // The store reports completion with an exception_ptr. The continuation is posted to the call's
    // executor, and both a job error and an exception thrown by `then` end in replyException.
    net::post(call->executor, [call, then = std::move(then), error] {
      if (error) return call->replyException(error);
      try {
        then();
      } catch (...) {
        call->replyException(std::current_exception());
      }
    });
  });
}

void runWrite(const CallPtr& call, Store::WriteJob job, std::function<void()> then) {
  call->relay.store().write(std::move(job), [call, then = std::move(then)](std::exception_ptr error) mutable {
    net::post(call->executor, [call, then = std::move(then), error] {
      if (error) return call->replyException(error);
      try {
        then();
      } catch (...) {
        call->replyException(std::current_exception());
      }
    });
  });
}

std::string hashAddress(const Blob& dailySecret, const std::string& address) {
  if (address.empty()) return "";
  const auto mac = crypto::hmacSha256(dailySecret, crypto::utf8(address));
  // Only the first 8 bytes of the MAC are kept, giving 16 hex characters.
  return crypto::bytesToHex(Blob(mac.begin(), mac.begin() + 8));
}

std::int64_t utcDay(std::int64_t now) { return now / 86400; }

}  // namespace sivra::relay::api

#include "live/announcement.hpp"
#include "util/log.hpp"

namespace sivra::relay::api {

void keepIfOffline(Relay& relay, WriteTx& tx, Notice& notice) {
  if (relay.hub().online(notice.account)) return;
  tx.addNotice(notice.account, notice.frame, notice.keepUntil);
  // Marks the notice as stored so that send does not store it a second time.
  notice.kept = true;
}

void send(Relay& relay, const Notice& notice) {
  // Nothing more is needed when at least one socket took the frame or it was kept inside the
  // transaction. Otherwise it is stored by a separate write, so an account whose socket closed
  // after the in-transaction check still receives it later. A failure of that write is only
  // logged.
  if (relay.hub().send(notice.account, makeFrame(notice.frame)) > 0 || notice.kept) return;
  relay.store().write(
      [notice](WriteTx& tx) { tx.addNotice(notice.account, notice.frame, notice.keepUntil); },
      [](std::exception_ptr error) {
        if (error) log::error("notice could not be kept");
      });
}

void announceNew(Relay& relay, const std::string& recipient, const EnvelopeRecord& envelope) {
  // Socket delivery only; nothing is stored when the recipient has no open socket.
  relay.hub().send(recipient, makeFrame(Json{{"type", "new"}, {"envelope", announcement(envelope)}}.dump()));
}

}  // namespace sivra::relay::api
