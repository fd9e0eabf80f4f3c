// A small HTTP and WebSocket client for talking to a relay on loopback, plus
// log-in and envelope helpers built on the crypto library.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "crypto/crypto.hpp"

namespace sivra::testing {

using Json = nlohmann::json;
using Bytes = crypto::Bytes;

struct HttpResult {
  unsigned status = 0;
  std::string body;
  std::map<std::string, std::string> headers;  // lower-case names
  Json json() const { return Json::parse(body, nullptr, false); }
};

// One request per connection; throws on connection failure.
HttpResult httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body = {}, const std::map<std::string, std::string>& headers = {});
HttpResult httpJson(std::uint16_t port, const std::string& method, const std::string& target, const Json& body,
                    const std::string& token = {});
HttpResult httpGet(std::uint16_t port, const std::string& target, const std::string& token = {});

struct Identity {
  Bytes seed;
  std::string pubkey;
  std::string token;  // session token after logIn
};

Identity newIdentity();
// Challenge + verify; fills identity.token. Throws when refused.
void logIn(std::uint16_t port, Identity& identity);

// Posts a signed direct envelope; returns the HTTP result.
HttpResult postEnvelope(std::uint16_t port, const Identity& from, const std::string& toPubkey,
                        const std::string& blobB64, std::int64_t ttl = 3600);

std::int64_t now();

class WsClient {
 public:
  WsClient();
  ~WsClient();
  WsClient(const WsClient&) = delete;
  WsClient& operator=(const WsClient&) = delete;

  // Opens /ws/v1/inbox?token=...; returns the HTTP status of a refused upgrade, or 101.
  unsigned connect(std::uint16_t port, const std::string& token);
  // Next frame as JSON, or nullopt on timeout or close. Answers nothing by itself.
  std::optional<Json> next(std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  // Next frame of `type`, skipping pings; nullopt on timeout or close.
  std::optional<Json> nextOfType(const std::string& type,
                                 std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));
  void sendText(const std::string& text);
  void send(const Json& frame) { sendText(frame.dump()); }
  void ack(const std::string& envelopeId) { send({{"type", "ack"}, {"envelope_id", envelopeId}}); }
  bool closed() const;
  void close();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Collects all envelope announcements of the catch-up frames until the first non-catchup frame or a quiet period.
std::vector<Json> readCatchup(WsClient& ws, std::chrono::milliseconds quiet = std::chrono::milliseconds(1500));

}  // namespace sivra::testing
