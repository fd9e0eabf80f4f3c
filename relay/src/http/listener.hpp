// Accepts connections on one address and starts an HttpSession for each
// (TLS when a context is given).
#pragma once

#include <memory>

#include "config/config.hpp"
#include "net.hpp"

namespace sivra::relay {

class Relay;

class Listener : public std::enable_shared_from_this<Listener> {
 public:
  // Binds at once; throws on failure (start-up only).
  Listener(Relay& relay, const Endpoint& endpoint, ssl::context* tls);

  void run();
  void stop();
  tcp::endpoint localEndpoint() const { return acceptor_.local_endpoint(); }

 private:
  void doAccept();
  void onAccept(beast::error_code ec, tcp::socket socket);

  Relay& relay_;
  ssl::context* tls_;
  tcp::acceptor acceptor_;
};

}  // namespace sivra::relay
