/*
 * Binds one listening address at construction and accepts connections on its own strand. Each
 * accepted socket gets a fresh strand and an HttpSession, TLS when a context was given, before the
 * next accept starts, so only one accept is ever pending. stop closes the acceptor on its strand,
 * and the pending accept then ends with operation_aborted, which ends the loop.
 */
#include "http/listener.hpp"

#include "http/http_session.hpp"
#include "relay.hpp"
#include "util/log.hpp"

namespace sivra::relay {

Listener::Listener(Relay& relay, const Endpoint& endpoint, ssl::context* tls)
    : relay_(relay), tls_(tls), acceptor_(net::make_strand(relay.io())) {
  tcp::resolver resolver(relay.io());
  const auto results = resolver.resolve(endpoint.host, std::to_string(endpoint.port),
                                        tcp::resolver::passive | tcp::resolver::numeric_service);
  // Only the first resolved address is bound, so a host name with several addresses listens on
  // just one of them.
  const tcp::endpoint bound = results.begin()->endpoint();
  acceptor_.open(bound.protocol());
  // reuse_address lets a restarted relay bind while old connections on the port are still in
  // TIME_WAIT.
  acceptor_.set_option(net::socket_base::reuse_address(true));
  acceptor_.bind(bound);
  acceptor_.listen(net::socket_base::max_listen_connections);
}

void Listener::run() { doAccept(); }

void Listener::stop() {
  net::post(acceptor_.get_executor(), [self = shared_from_this()] {
    beast::error_code ignored;
    self->acceptor_.close(ignored);
  });
}

void Listener::doAccept() {
  acceptor_.async_accept(net::make_strand(relay_.io()),
                         beast::bind_front_handler(&Listener::onAccept, shared_from_this()));
}

void Listener::onAccept(beast::error_code ec, tcp::socket socket) {
  // This is the result of stop closing the acceptor; returning without a new accept ends the loop
  // quietly.
  if (ec == net::error::operation_aborted) return;
  if (ec) {
    log::warn("listener: accept failed: " + ec.message());
    if (ec == net::error::no_descriptors) {
      // Out of descriptors: back off briefly instead of spinning.
      auto timer = std::make_shared<net::steady_timer>(acceptor_.get_executor(), std::chrono::milliseconds(100));
      timer->async_wait([self = shared_from_this(), timer](beast::error_code) { self->doAccept(); });
      return;
    }
    // Other accept errors are logged and retried at once.
    return doAccept();
  }
  beast::error_code ignored;
  // Turning off Nagle's algorithm lets small answers go out without delay; a failure here is
  // ignored.
  socket.set_option(tcp::no_delay(true), ignored);
  auto endpoint = socket.remote_endpoint(ignored);
  // remote_endpoint fails if the peer has already gone, and the session then gets an empty
  // address.
  std::string address = ignored ? std::string() : endpoint.address().to_string();
  if (tls_) {
    std::make_shared<HttpSession<TlsStream>>(relay_, TlsStream(beast::tcp_stream(std::move(socket)), *tls_),
                                             std::move(address))
        ->run();
  } else {
    std::make_shared<HttpSession<PlainStream>>(relay_, beast::tcp_stream(std::move(socket)), std::move(address))
        ->run();
  }
  doAccept();
}

}  // namespace sivra::relay
