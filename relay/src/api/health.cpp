/*
 * Registers two routes open without a session. /health answers with status, version, relay name
 * and, when configured, the onion address; /metrics returns the metrics text.
 */
#include "api/api.hpp"
#include "api/common.hpp"
#include "relay.hpp"

#ifndef SIVRA_RELAY_VERSION
// Used when the build defines no version.
#define SIVRA_RELAY_VERSION "0.0.0"
#endif

namespace sivra::relay {

void registerHealthRoutes(Relay& relay) {
  relay.router().add(http::verb::get, "/health", Auth::none, [](const CallPtr& call) {
    const auto& config = call->relay.config();
    api::Json body = {{"status", "ok"}, {"version", SIVRA_RELAY_VERSION}, {"relay_name", config.relayName}};
    // The onion field is left out entirely rather than sent empty.
    if (!config.onion.empty()) body["onion"] = config.onion;
    call->replyJson(body);
  });
  relay.router().add(http::verb::get, "/metrics", Auth::none, [](const CallPtr& call) {
    call->reply(Response{200, call->relay.metrics().render(), "text/plain; version=0.0.4", {}});
  });
}

}  // namespace sivra::relay
