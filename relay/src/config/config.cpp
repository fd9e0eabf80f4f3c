/*
 * Turns argv and SIVRA_RELAY_* environment variables into a Config, then checks the combinations
 * that single option checks cannot express. parseConfig binds each option to one Config field and
 * one variable, lets the last of repeated options win, and range-checks the numbers. Afterwards it
 * fills a missing data directory from defaultDataDir. It also runs each non-empty listen address
 * through parseEndpoint into a throwaway Endpoint, so malformed addresses stop the process at
 * start-up. It returns an exit code, after printing the reason, when the process should stop, and
 * nullopt when `out` is ready to use.
 */
#include "config/config.hpp"

#include <CLI/CLI.hpp>

#include <cstdlib>
#include <iostream>

namespace sivra::relay {

// A non-empty XDG_DATA_HOME wins, then HOME; without either, the data goes under the working
// directory. An empty variable counts as unset.
std::string defaultDataDir() {
  if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::string(xdg) + "/sivra-relay";
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home) + "/.local/share/sivra-relay";
  return "./sivra-relay-data";
}

bool parseEndpoint(const std::string& text, Endpoint& out) {
  std::string host;
  std::string port;
  if (!text.empty() && text.front() == '[') {
    const auto close = text.find(']');
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const auto colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  // At most five digits keeps stol in range, so only values such as 99999 need the explicit 65535
  // check.
  if (host.empty() || port.empty() || port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  const long value = std::stol(port);
  if (value > 65535) return false;
  out.host = host;
  out.port = static_cast<std::uint16_t>(value);
  return true;
}

std::optional<int> parseConfig(int argc, char** argv, Config& out) {
  CLI::App app{"sivra-relay: stores and forwards end-to-end encrypted envelopes.\n"
               "Every option can also be given as the environment variable SIVRA_RELAY_<NAME>\n"
               "(for example SIVRA_RELAY_DATA_DIR)."};
  // TakeLast lets a repeated option override earlier ones instead of being an error. Captured
  // defaults make --help show the values Config starts with.
  app.option_defaults()->always_capture_default()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // Each option is also read from its named environment variable when it is not given on the
  // command line.
  auto add = [&](const char* name, auto& target, const char* env, const char* help) {
    return app.add_option(name, target, help)->envname(env);
  };
  add("--listen", out.listen, "SIVRA_RELAY_LISTEN", "plain HTTP address HOST:PORT (port 0 picks a free port; empty disables)");
  add("--tls-listen", out.tlsListen, "SIVRA_RELAY_TLS_LISTEN", "HTTPS address HOST:PORT (needs --tls-cert and --tls-key)");
  add("--tls-cert", out.tlsCert, "SIVRA_RELAY_TLS_CERT", "PEM certificate chain for the TLS listener");
  add("--tls-key", out.tlsKey, "SIVRA_RELAY_TLS_KEY", "PEM private key for the TLS listener");
  add("--data-dir", out.dataDir, "SIVRA_RELAY_DATA_DIR", "directory of the database (default: the user's data directory)");
  add("--public-host", out.publicHost, "SIVRA_RELAY_PUBLIC_HOST", "public host name, reported as home_relay");
  add("--relay-name", out.relayName, "SIVRA_RELAY_RELAY_NAME", "display name reported by /health");
  add("--mail-domain", out.mailDomain, "SIVRA_RELAY_MAIL_DOMAIN", "mail domain of this relay");
  add("--web-root", out.webRoot, "SIVRA_RELAY_WEB_ROOT", "directory of the client build, served at /web/");
  add("--onion", out.onion, "SIVRA_RELAY_ONION", "onion-service address reported by /health");
  add("--log-level", out.logLevel, "SIVRA_RELAY_LOG_LEVEL", "debug, info, warn or error")
      ->check(CLI::IsMember({"debug", "info", "warn", "error"}));
  add("--threads", out.threads, "SIVRA_RELAY_THREADS", "I/O threads (0: one per core)")->check(CLI::Range(0, 256));
  add("--sweep-interval", out.sweepIntervalSeconds, "SIVRA_RELAY_SWEEP_INTERVAL", "seconds between expiry sweeps")
      ->check(CLI::Range(1, 86400));
  add("--anonymous-account-days", out.anonymousAccountDays, "SIVRA_RELAY_ANONYMOUS_ACCOUNT_DAYS",
      "delete accounts without username after this many idle days (0: never)")
      ->check(CLI::Range(0, 100000));
  add("--challenge-seconds", out.challengeSeconds, "SIVRA_RELAY_CHALLENGE_SECONDS",
      "lifetime of a log-in challenge")
      ->check(CLI::Range(1, 3600));
  add("--session-seconds", out.sessionSeconds, "SIVRA_RELAY_SESSION_SECONDS", "lifetime of a session token")
      ->check(CLI::Range(std::int64_t(1), std::int64_t(365) * 24 * 3600));
  add("--login-rate", out.loginRatePerMinute, "SIVRA_RELAY_LOGIN_RATE", "log-in requests per minute per address")
      ->check(CLI::Range(1, 10000000));
  add("--lookup-rate", out.lookupRatePerMinute, "SIVRA_RELAY_LOOKUP_RATE", "username lookups per minute per address")
      ->check(CLI::Range(1, 10000000));
  add("--peer-ca-file", out.peerCaFile, "SIVRA_RELAY_PEER_CA_FILE",
      "extra PEM CA certificates trusted when asking other relays");
  add("--peer-timeout", out.peerTimeoutSeconds, "SIVRA_RELAY_PEER_TIMEOUT", "seconds to wait for another relay")
      ->check(CLI::Range(1, 60));
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // app.exit prints the help text or the parse error and returns the matching code, which is 0
    // after --help.
    return app.exit(e);
  }
  if (out.dataDir.empty()) out.dataDir = defaultDataDir();
  // probe only tests the syntax; the parsed addresses are not kept here.
  Endpoint probe;
  if (!out.listen.empty() && !parseEndpoint(out.listen, probe)) {
    std::cerr << "sivra-relay: --listen must be HOST:PORT\n";
    return 2;
  }
  if (!out.tlsListen.empty()) {
    if (!parseEndpoint(out.tlsListen, probe)) {
      std::cerr << "sivra-relay: --tls-listen must be HOST:PORT\n";
      return 2;
    }
    // Certificate and key are required only when a TLS listener is configured.
    if (out.tlsCert.empty() || out.tlsKey.empty()) {
      std::cerr << "sivra-relay: --tls-listen needs --tls-cert and --tls-key\n";
      return 2;
    }
  }
  // --listen may be emptied only if --tls-listen is set, because at least one listener must
  // remain.
  if (out.listen.empty() && out.tlsListen.empty()) {
    std::cerr << "sivra-relay: nothing to listen on\n";
    return 2;
  }
  return std::nullopt;
}

}  // namespace sivra::relay
