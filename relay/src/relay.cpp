/*
 * Builds the relay's shared parts from the config and registers the routes only after every member
 * is built. The destructor joins the file-I/O pool so no blocking read outlives the relay.
 */
#include "relay.hpp"

#include "api/api.hpp"
#include "remote/peer_client.hpp"

namespace sivra::relay {

Relay::Relay(Config config, net::io_context& io, Store& store)
    : config_(std::move(config)),
      io_(io),
      store_(store),
      loginLimiter_(config_.loginRatePerMinute, config_.loginRatePerMinute),
      lookupLimiter_(config_.lookupRatePerMinute, config_.lookupRatePerMinute),
      peers_(std::make_unique<PeerClient>(io, config_.peerCaFile, config_.peerTimeoutSeconds)) {
  registerRoutes(*this);
}

Relay::~Relay() { fileIo_.join(); }

}  // namespace sivra::relay
