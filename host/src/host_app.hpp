#pragma once

#include "platform/shell.hpp"

#include <functional>
#include <optional>
#include <string>

namespace sivra {

// Settings the host reads from its environment. The host takes no command-line options;
// these exist for development and tests only and change nothing when unset.
struct HostEnvironment {
    // SIVRA_DEV_TRUST_CERT (a PEM file) with SIVRA_DEV_TRUST_HOST (default "localhost"):
    // trust that one certificate for that one host name, e.g. a local relay's self-signed one.
    std::optional<platform::TrustedCertificate> trusted_certificate;
};

// Reads the settings through `getenv` (a parameter so tests can pass a fake).
HostEnvironment read_host_environment(const std::function<const char*(const char*)>& getenv);

// Starts the host on `shell` in the fixed order (window state, start at log-on,
// notification bridge, main window, tray, close handler), runs the event loop and writes
// the window state on the way out. Returns the exit code; throws on a failure to start.
int run_host(platform::Shell& shell, const HostEnvironment& environment);

} // namespace sivra
