// sivra-relay: stores and forwards end-to-end encrypted envelopes.
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <thread>
#include <vector>

#include "config/config.hpp"
#include "crypto/crypto.hpp"
#include "http/listener.hpp"
#include "jobs/expiry_sweep.hpp"
#include "relay.hpp"
#include "store/sqlite_store.hpp"
#include "util/log.hpp"

using namespace sivra::relay;

namespace {
// IPv6 addresses are bracketed so the port stays separable. For example, ::1 with port 8080
// becomes [::1]:8080.
std::string describe(const tcp::endpoint& endpoint) {
  const auto address = endpoint.address();
  const std::string host = address.is_v6() ? "[" + address.to_string() + "]" : address.to_string();
  return host + ":" + std::to_string(endpoint.port());
}
}  // namespace

int main(int argc, char** argv) {
  Config config;
  // When parseConfig returns an exit code, main exits with it without starting anything.
  if (auto exitCode = parseConfig(argc, argv, config)) return *exitCode;
  log::Level level;
  // An unrecognised level name leaves the current log level unchanged.
  if (log::parseLevel(config.logLevel, level)) log::setLevel(level);
  // Ignoring SIGPIPE makes a write to a closed socket return an error instead of ending the
  // process.
  std::signal(SIGPIPE, SIG_IGN);

  try {
    sivra::crypto::init();
    std::filesystem::create_directories(config.dataDir);
    SqliteStore store((std::filesystem::path(config.dataDir) / "relay.db").string(), 2);

    // hardware_concurrency may return 0, so at least one thread is used.
    const int threads = config.threads > 0 ? config.threads : std::max(1u, std::thread::hardware_concurrency());
    net::io_context io(threads);
    Relay relay(config, io, store);

    std::vector<std::shared_ptr<Listener>> listeners;
    std::string announce;
    if (!config.listen.empty()) {
      Endpoint endpoint;
      parseEndpoint(config.listen, endpoint);
      // A null TLS context makes this a plain-text listener.
      auto listener = std::make_shared<Listener>(relay, endpoint, nullptr);
      announce += "listening on " + describe(listener->localEndpoint()) + "\n";
      listeners.push_back(listener);
    }
    std::unique_ptr<ssl::context> tls;
    if (!config.tlsListen.empty()) {
      tls = std::make_unique<ssl::context>(ssl::context::tls_server);
      // Disables SSLv2, SSLv3, TLS 1.0 and TLS 1.1, leaving TLS 1.2 and later.
      tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
      tls->use_certificate_chain_file(config.tlsCert);
      tls->use_private_key_file(config.tlsKey, ssl::context::pem);
      Endpoint endpoint;
      parseEndpoint(config.tlsListen, endpoint);
      auto listener = std::make_shared<Listener>(relay, endpoint, tls.get());
      announce += "tls listening on " + describe(listener->localEndpoint()) + "\n";
      listeners.push_back(listener);
    }
    for (auto& l : listeners) l->run();
    auto sweep = std::make_shared<ExpirySweep>(relay);
    sweep->start();

    net::signal_set signals(io, SIGINT, SIGTERM);
    // The handler captures locals by reference. That holds because they outlive io.run(), which
    // returns only after io.stop().
    signals.async_wait([&](const boost::system::error_code& ec, int) {
      if (ec) return;
      log::info("relay: stopping");
      for (auto& l : listeners) l->stop();
      sweep->stop();
      io.stop();
    });

    // The listening addresses are written straight to stdout, separate from the log, and flushed
    // at once.
    std::fwrite(announce.data(), 1, announce.size(), stdout);
    std::fflush(stdout);
    log::info("relay: started with " + std::to_string(threads) + " I/O threads");

    std::vector<std::thread> pool;
    // The main thread runs the I/O context as well, so only threads - 1 extra threads are started.
    for (int i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
    io.run();
    for (auto& t : pool) t.join();
    // Finish queued writes before the process ends; their answers are no longer sent.
    store.stop();
    log::info("relay: stopped");
  } catch (const std::exception& e) {
    log::error(std::string("relay: cannot start: ") + e.what());
    // Any exception during start-up, including a bad certificate or database path, ends the
    // process with status 1.
    return 1;
  }
  return 0;
}
