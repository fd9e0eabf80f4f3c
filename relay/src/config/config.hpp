// Command-line and environment settings of the relay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sivra::relay {

struct Endpoint {
  std::string host;  // literal address or name to bind
  std::uint16_t port = 0;
};

struct Config {
  std::string listen = "127.0.0.1:8787";  // plain HTTP; empty disables it
  std::string tlsListen;                  // empty: no TLS listener
  std::string tlsCert;                    // PEM certificate chain
  std::string tlsKey;                     // PEM private key
  std::string dataDir;                    // holds relay.db
  std::string publicHost = "localhost";   // reported as home_relay
  std::string relayName = "Sivra relay";
  std::string mailDomain;
  std::string webRoot;                    // client build served at /web/
  std::string onion;
  std::string logLevel = "info";
  int threads = 0;                        // I/O threads; 0 = one per core
  int sweepIntervalSeconds = 60;          // expiry sweep period
  int anonymousAccountDays = 7;           // 0 = never delete anonymous accounts
  int challengeSeconds = 120;             // log-in challenge lifetime
  std::int64_t sessionSeconds = 30 * 24 * 3600;  // session token lifetime
  int loginRatePerMinute = 30;            // per address, challenge + verify
  int lookupRatePerMinute = 60;           // per address
  std::string peerCaFile;                 // extra CA for relay-to-relay HTTPS (tests, private CAs)
  int peerTimeoutSeconds = 5;
};

// Parses argv and SIVRA_RELAY_* variables. Returns an exit code when the process
// should stop (after --help or a usage error), otherwise nullopt and fills `out`.
std::optional<int> parseConfig(int argc, char** argv, Config& out);

// "HOST:PORT" or "[V6]:PORT"; false when malformed.
bool parseEndpoint(const std::string& text, Endpoint& out);

// $XDG_DATA_HOME/sivra-relay or ~/.local/share/sivra-relay.
std::string defaultDataDir();

}  // namespace sivra::relay
