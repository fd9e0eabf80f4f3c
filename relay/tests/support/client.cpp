/*
 * Drives a relay on loopback from tests: each HTTP request uses its own connection, JSON and GET
 * wrappers add a bearer token, and WsClient talks to the WebSocket inbox. logIn posts to the
 * challenge endpoint and signs the returned challenge with the identity's seed and the current
 * time. It then stores the session token from the verify reply, which postEnvelope uses to sign
 * and post. WsClient keeps one io_context with at most one pending read and runs it only while
 * next() waits, so frames are taken in only when a test asks for them. readCatchup drains catch-up
 * batches through next().
 */
#include "client.hpp"

#include <stdexcept>

#include "net.hpp"

namespace sivra::testing {
using namespace sivra::relay;

// Wall-clock seconds since the epoch; the signing helpers put this value both in the signature and
// in the body they send.
std::int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Caller headers are set after Host and User-Agent, so a caller header of the same name replaces
// the default.
HttpResult httpRequest(std::uint16_t port, const std::string& method, const std::string& target,
                       const std::string& body, const std::map<std::string, std::string>& headers) {
  net::io_context io;
  beast::tcp_stream stream(io);
  // This single expiry covers connect, write and read; the Beast calls below take no error_code,
  // so a timeout or refused connection is thrown.
  stream.expires_after(std::chrono::seconds(30));
  stream.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  http::request<http::string_body> request;
  request.method_string(method);
  request.target(target);
  request.version(11);
  request.set(http::field::host, "127.0.0.1");
  request.set(http::field::user_agent, "sivra-relay-tests");
  for (const auto& [name, value] : headers) request.set(name, value);
  // An empty body is still attached for POST and PUT so that prepare_payload sends Content-Length:
  // 0; a GET with no body gets no length field from here.
  if (!body.empty() || method == "POST" || method == "PUT") {
    request.body() = body;
    request.prepare_payload();
  }
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // A response above 64 MiB (67,108,864 bytes) makes http::read throw instead of truncating.
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD reply announces a length but carries no body; skip() stops the parser from waiting for
  // those bytes.
  if (method == "HEAD") parser.skip(true);
  http::read(stream, buffer, parser);
  HttpResult result;
  result.status = parser.get().result_int();
  result.body = parser.get().body();
  // Names are lower-cased so tests can look them up in one spelling, e.g. Content-Type is stored
  // as content-type; when a field repeats, the last value wins.
  for (const auto& field : parser.get()) {
    std::string name(field.name_string());
    for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    result.headers[name] = std::string(field.value());
  }
  // The response is already complete, so shutdown errors are ignored.
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
  return result;
}

HttpResult httpJson(std::uint16_t port, const std::string& method, const std::string& target, const Json& body,
                    const std::string& token) {
  // Content-Type is sent even when the body is null, which goes out as an empty string.
  std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
  if (!token.empty()) headers["Authorization"] = "Bearer " + token;
  return httpRequest(port, method, target, body.is_null() ? std::string() : body.dump(), headers);
}

HttpResult httpGet(std::uint16_t port, const std::string& target, const std::string& token) {
  std::map<std::string, std::string> headers;
  if (!token.empty()) headers["Authorization"] = "Bearer " + token;
  return httpRequest(port, "GET", target, {}, headers);
}

// The seed is 32 random bytes and the pubkey is the hex of its public key; token stays empty until
// logIn.
Identity newIdentity() {
  Identity identity;
  identity.seed = crypto::randomBytes(32);
  identity.pubkey = crypto::bytesToHex(crypto::publicKeyFromSeed(identity.seed));
  return identity;
}

void logIn(std::uint16_t port, Identity& identity) {
  const auto challenge = httpJson(port, "POST", "/api/v1/auth/challenge", {{"pubkey_hex", identity.pubkey}});
  if (challenge.status != 200) throw std::runtime_error("challenge refused: " + challenge.body);
  // at() throws when the reply lacks challenge_hex, so a malformed reply surfaces as an exception
  // rather than an empty challenge.
  const std::string challengeHex = challenge.json().at("challenge_hex");
  // One timestamp feeds both the signature and the verify body; calling now() twice could give
  // values a second apart.
  const auto ts = now();
  const auto signature = crypto::signAuthChallenge(identity.seed, identity.pubkey, challengeHex, ts);
  const auto verify = httpJson(port, "POST", "/api/v1/auth/verify",
                               {{"pubkey_hex", identity.pubkey},
                                {"challenge_hex", challengeHex},
                                {"timestamp", ts},
                                {"signature_hex", signature}});
  if (verify.status != 200) throw std::runtime_error("verify refused: " + verify.body);
  identity.token = verify.json().at("session_token");
}

HttpResult postEnvelope(std::uint16_t port, const Identity& from, const std::string& toPubkey,
                        const std::string& blobB64, std::int64_t ttl) {
  // As in logIn, the same ts is signed and sent, so the relay checks the signature against the
  // exact value it receives.
  const auto ts = now();
  const auto sig = crypto::signEnvelope(from.seed, from.pubkey, toPubkey, ts, ttl, blobB64);
  return httpJson(port, "POST", "/api/v1/messages",
                  {{"from", from.pubkey}, {"to", toPubkey}, {"ts", ts}, {"ttl", ttl}, {"blob", blobB64}, {"sig", sig}},
                  from.token);
}

// State for one connection: reading is true while an async read is pending, done tells the wait
// loop in next() that it completed, and ready queues frame texts not yet handed out.
struct WsClient::Impl {
  net::io_context io;
  std::optional<websocket::stream<beast::tcp_stream>> ws;
  beast::flat_buffer buffer;
  bool reading = false;
  bool done = false;  // the current read finished
  bool isClosed = false;
  std::deque<std::string> ready;
};

WsClient::WsClient() : impl_(std::make_unique<Impl>()) {}
WsClient::~WsClient() { close(); }

unsigned WsClient::connect(std::uint16_t port, const std::string& token) {
  // emplace replaces any earlier stream; a refused TCP connection throws from connect, while a
  // refused upgrade is reported through the returned status.
  impl_->ws.emplace(impl_->io);
  auto& lowest = beast::get_lowest_layer(*impl_->ws);
  lowest.expires_after(std::chrono::seconds(10));
  lowest.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
  websocket::response_type response;
  beast::error_code ec;
  impl_->ws->handshake(response, "127.0.0.1", "/ws/v1/inbox?token=" + token, ec);
  if (ec) {
    impl_->isClosed = true;
    // Gives the status of the refusal response, or 0 when no HTTP response was parsed.
    return response.result_int() ? response.result_int() : 0;
  }
  // The 10-second limit is meant only for connect and handshake; left in place it would end an
  // idle inbox.
  lowest.expires_never();
  return 101;
}

// Queued frames are returned before any I/O. parse runs with exceptions off, so invalid JSON
// yields a discarded value instead of throwing.
std::optional<Json> WsClient::next(std::chrono::milliseconds timeout) {
  if (!impl_->ready.empty()) {
    auto text = std::move(impl_->ready.front());
    impl_->ready.pop_front();
    return Json::parse(text, nullptr, false);
  }
  if (impl_->isClosed || !impl_->ws) return std::nullopt;
  // Only one read is started at a time; after a timeout it stays pending, and the next call waits
  // on it again instead of issuing a second read.
  if (!impl_->reading) {
    impl_->reading = true;
    impl_->done = false;
    // The handler reaches impl_ through this, so it can run only inside io calls made by this
    // object, in next() or close().
    impl_->ws->async_read(impl_->buffer, [this](beast::error_code ec, std::size_t) {
      impl_->reading = false;
      impl_->done = true;
      if (ec) {
        impl_->isClosed = true;
        return;
      }
      impl_->ready.push_back(beast::buffers_to_string(impl_->buffer.data()));
      // Emptying the buffer keeps the next frame from starting with the bytes of this one.
      impl_->buffer.consume(impl_->buffer.size());
    });
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // run_one_until runs at most one handler, so the loop repeats until the read's handler sets done
  // or the deadline passes; restart() clears any stopped state that an earlier run left.
  while (!impl_->done && std::chrono::steady_clock::now() < deadline) {
    impl_->io.restart();
    impl_->io.run_one_until(deadline);
  }
  // On timeout the read stays pending and reading stays true.
  if (!impl_->done) return std::nullopt;
  impl_->done = false;
  // An error completion sets done but queues nothing, so a closed socket shows up here as nullopt.
  if (impl_->ready.empty()) return std::nullopt;
  auto text = std::move(impl_->ready.front());
  impl_->ready.pop_front();
  return Json::parse(text, nullptr, false);
}

std::optional<Json> WsClient::nextOfType(const std::string& type, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Each next() gets only what remains of the overall deadline: with 5000 ms, and a frame of
    // another type after 1200 ms, the next wait is about 3800 ms. Non-matching frames and
    // non-objects are dropped.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    auto frame = next(left);
    if (!frame) return std::nullopt;
    if (frame->is_object() && frame->value("type", "") == type) return frame;
  }
}

void WsClient::sendText(const std::string& text) {
  if (!impl_->ws || impl_->isClosed) return;
  // A read may be pending; a synchronous write alongside it is allowed (one of each).
  beast::error_code ec;
  impl_->ws->text(true);
  impl_->ws->write(net::buffer(text), ec);
  if (ec) impl_->isClosed = true;
}

bool WsClient::closed() const { return impl_->isClosed; }

// Every call here takes an error_code, so close() does not throw, which the destructor relies on.
void WsClient::close() {
  if (!impl_->ws || impl_->isClosed) return;
  impl_->isClosed = true;
  beast::error_code ec;
  beast::get_lowest_layer(*impl_->ws).socket().shutdown(tcp::socket::shutdown_both, ec);
  beast::get_lowest_layer(*impl_->ws).socket().close(ec);
  impl_->io.restart();
  // poll() runs the cancelled read's handler now, while impl_ is still alive, instead of leaving
  // it queued.
  impl_->io.poll();
}

std::vector<Json> readCatchup(WsClient& ws, std::chrono::milliseconds quiet) {
  std::vector<Json> envelopes;
  for (;;) {
    auto frame = ws.next(quiet);
    if (!frame) break;
    // A frame that ends the loop here is consumed and is not seen by later next() calls.
    if (frame->value("type", "") != "catchup") break;
    for (auto& e : frame->value("envelopes", Json::array())) envelopes.push_back(e);
    // A frame with fewer than 500 envelopes ends collection; 500 or more keeps reading until a
    // quiet period or a different frame.
    if (frame->value("envelopes", Json::array()).size() < 500) break;
  }
  return envelopes;
}

}  // namespace sivra::testing
