/*
 * Makes one HTTPS GET to another relay as a coroutine on its own strand. It verifies the peer's
 * certificate and host name, and a guard timer cancels the resolve or socket at the deadline.
 * Every failure yields a PeerAnswer with reached false; status and body are filled only after a
 * full response is read.
 */
#include "remote/peer_client.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "util/log.hpp"

namespace sivra::relay {
namespace {

net::awaitable<PeerAnswer> fetch(ssl::context& tls, std::string host, std::string target,
                                 std::chrono::seconds timeout) {
  PeerAnswer answer;
  auto executor = co_await net::this_coro::executor;
  std::string name = host;
  std::string port = "443";
  // Splits at the last colon. For example, name:8443 gives port 8443, while a host with no colon
  // uses 443.
  if (const auto colon = host.rfind(':'); colon != std::string::npos) {
    name = host.substr(0, colon);
    port = host.substr(colon + 1);
  }
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  TlsStream stream(executor, tls);
  // If SNI cannot be set, the default answer (not reached) is returned before any connection is
  // made.
  if (!SSL_set_tlsext_host_name(stream.native_handle(), name.c_str())) co_return answer;
  stream.set_verify_mode(ssl::verify_peer);
  stream.set_verify_callback(ssl::host_name_verification(name));
  tcp::resolver resolver(executor);
  net::steady_timer guard(executor);
  guard.expires_at(deadline);
  bool timedOut = false;
  // When the deadline passes, this cancels the resolver and socket, so the pending await throws
  // and is logged as a timeout.
  guard.async_wait([&](beast::error_code ec) {
    if (ec) return;
    timedOut = true;
    resolver.cancel();
    beast::get_lowest_layer(stream).cancel();
  });
  try {
    auto results = co_await resolver.async_resolve(name, port, net::use_awaitable);
    // The TCP stream's own expiry uses the same deadline, covering connect, handshake, write and
    // read.
    beast::get_lowest_layer(stream).expires_at(deadline);
    co_await beast::get_lowest_layer(stream).async_connect(results, net::use_awaitable);
    co_await stream.async_handshake(ssl::stream_base::client, net::use_awaitable);
    http::request<http::empty_body> request{http::verb::get, target, 11};
    request.set(http::field::host, host);
    request.set(http::field::user_agent, "sivra-relay");
    request.set(http::field::accept, "application/json");
    co_await http::async_write(stream, request, net::use_awaitable);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    // A response body over 64 KiB makes the read throw, so the answer stays unreached.
    parser.body_limit(64 * 1024);
    co_await http::async_read(stream, buffer, parser, net::use_awaitable);
    // Any complete HTTP response counts as reached, including error statuses.
    answer.reached = true;
    answer.status = parser.get().result_int();
    answer.body = parser.get().body();
    beast::error_code ignored;
    // Shutdown errors are ignored, since the answer is already complete.
    beast::get_lowest_layer(stream).socket().shutdown(tcp::socket::shutdown_both, ignored);
  } catch (const std::exception& e) {
    log::debug(std::string("peer request failed: ") + (timedOut ? "timeout" : e.what()));
  }
  guard.cancel();
  co_return answer;
}

}  // namespace

PeerClient::PeerClient(net::io_context& io, const std::string& extraCaFile, int timeoutSeconds)
    : io_(io), tls_(ssl::context::tls_client), timeout_(timeoutSeconds) {
  tls_.set_default_verify_paths();
  if (!extraCaFile.empty()) tls_.load_verify_file(extraCaFile);
}

void PeerClient::get(const std::string& host, const std::string& target, std::function<void(PeerAnswer)> done) {
  // Each request gets a fresh strand. If the coroutine ends with an exception, the completion
  // reports an empty answer, so done is called every time.
  net::co_spawn(net::make_strand(io_), fetch(tls_, host, target, timeout_),
                [done = std::move(done)](std::exception_ptr error, PeerAnswer answer) {
                  if (error) answer = PeerAnswer{};
                  done(std::move(answer));
                });
}

}  // namespace sivra::relay
