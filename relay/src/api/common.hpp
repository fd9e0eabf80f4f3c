// Input checks and storage helpers shared by the API handlers. Every check
// throws ApiError with the code the client sees.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "http/call.hpp"
#include "http/errors.hpp"
#include "store/store.hpp"

namespace sivra::relay::api {

using Json = nlohmann::json;

constexpr std::int64_t kClockSkew = 300;                 // seconds either way for signed timestamps
constexpr std::int64_t kMaxTtl = 30 * 24 * 3600;         // envelope lifetime cap
constexpr std::size_t kMaxBlobBytes = 1024 * 1024;       // decoded blob of one envelope
constexpr std::int64_t kUsernameHoldSeconds = 30 * 24 * 3600;

// The body as a JSON object; 400 bad_json otherwise.
Json parseObject(const CallPtr& call);
const std::string& requireString(const Json& body, const char* field);
std::int64_t requireInt(const Json& body, const char* field);
// 64 lowercase hex that is a valid Ed25519 point; 400 invalid_pubkey otherwise.
std::string requirePubkey(const Json& body, const char* field);
bool isPubkey(const std::string& text);
// Exactly `bytes` bytes as lowercase hex; 400 invalid_hex otherwise.
Blob requireHex(const Json& body, const char* field, std::size_t bytes);
// Standard Base64; 400 invalid_base64, 413 blob_too_large over `maxBytes`.
Blob requireBase64(const Json& body, const char* field, std::size_t maxBytes);
// 401 stale_timestamp when more than kClockSkew away from now.
void requireFreshTimestamp(std::int64_t ts, std::int64_t now);

bool isLowerHex(const std::string& text, std::size_t length);
bool isEnvelopeId(const std::string& text);
std::string newEnvelopeId();
bool isValidUsername(const std::string& name);

// Runs `job` on a reader, then `then` on the connection's strand; errors of
// either step become the error answer.
void runRead(const CallPtr& call, Store::ReadJob job, std::function<void()> then);
// Same for a write; `then` runs only after the commit.
void runWrite(const CallPtr& call, Store::WriteJob job, std::function<void()> then);

// The remote address as a daily-keyed HMAC in hex (empty address gives "").
std::string hashAddress(const Blob& dailySecret, const std::string& address);
std::int64_t utcDay(std::int64_t now);

}  // namespace sivra::relay::api

namespace sivra::relay::api {
// A notice for `account` (read receipt, deletion). Inside the write that causes
// it, keepIfOffline stores it until `keepUntil` when the account has no open
// socket; after the commit, send hands it to every open socket and, when none
// took it and it was not kept, stores it then. Delivery is at least once.
struct Notice {
  std::string account;
  std::string frame;  // JSON text
  std::int64_t keepUntil = 0;
  bool kept = false;
};
void keepIfOffline(Relay& relay, WriteTx& tx, Notice& notice);
void send(Relay& relay, const Notice& notice);
// Announces a stored envelope to its recipient's open sockets.
void announceNew(Relay& relay, const std::string& recipient, const EnvelopeRecord& envelope);
}  // namespace sivra::relay::api
