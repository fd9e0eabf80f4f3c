// HTTPS GETs to other relays (server to server), with a hard deadline.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "net.hpp"

namespace sivra::relay {

struct PeerAnswer {
  bool reached = false;  // false: DNS, connect, TLS or timeout failure
  unsigned status = 0;
  std::string body;
};

class PeerClient {
 public:
  // Trusts the system CAs plus `extraCaFile` when given. Throws at start-up on a bad file.
  PeerClient(net::io_context& io, const std::string& extraCaFile, int timeoutSeconds);

  // GET https://{host}{target}; `host` is "name" or "name:port" and was validated by the caller.
  // `done` runs on an I/O thread.
  void get(const std::string& host, const std::string& target, std::function<void(PeerAnswer)> done);

 private:
  net::io_context& io_;
  ssl::context tls_;
  std::chrono::seconds timeout_;
};

}  // namespace sivra::relay
