// The running relay's shared parts, handed to every listener, session and handler.
#pragma once

#include <memory>

#include "config/config.hpp"
#include "http/router.hpp"
#include "live/hub.hpp"
#include "metrics/metrics.hpp"
#include "net.hpp"
#include "store/store.hpp"
#include "util/rate_limiter.hpp"

namespace sivra::relay {

class PeerClient;

class Relay {
 public:
  Relay(Config config, net::io_context& io, Store& store);
  ~Relay();

  const Config& config() const { return config_; }
  net::io_context& io() { return io_; }
  Store& store() { return store_; }
  Hub& hub() { return hub_; }
  Metrics& metrics() { return metrics_; }
  Router& router() { return router_; }
  RateLimiter& loginLimiter() { return loginLimiter_; }
  RateLimiter& lookupLimiter() { return lookupLimiter_; }
  PeerClient& peers() { return *peers_; }
  // Small pool for blocking file reads of the web build.
  net::thread_pool& fileIo() { return fileIo_; }

 private:
  Config config_;
  net::io_context& io_;
  Store& store_;
  Hub hub_;
  Metrics metrics_;
  Router router_;
  RateLimiter loginLimiter_;
  RateLimiter lookupLimiter_;
  std::unique_ptr<PeerClient> peers_;
  net::thread_pool fileIo_{1};
};

}  // namespace sivra::relay
