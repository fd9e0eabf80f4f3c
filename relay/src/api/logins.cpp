// The account's log-in history (the last 30 successful log-ins).
#include "api/api.hpp"
#include "api/common.hpp"
#include "relay.hpp"

namespace sivra::relay {
namespace {
void list(const CallPtr& call) {
  // Filled on a reader by the job and read by the continuation. Entries keep the order the store
  // returns.
  auto entries = std::make_shared<std::vector<LoginEntry>>();
  api::runRead(
      call, [entries, pubkey = call->account](ReadTx& tx) { *entries = tx.logins(pubkey); },
      [call, entries] {
        api::Json sessions = api::Json::array();
        for (const auto& e : *entries)
          sessions.push_back({{"created_at", e.createdAt}, {"ip_hash", e.ipHash}, {"user_agent", e.userAgent}});
        call->replyJson({{"sessions", std::move(sessions)}});
      });
}

void clear(const CallPtr& call) {
  // Calls clearLogins for the session's account, emptying the history that list returns.
  api::runWrite(
      call, [pubkey = call->account](WriteTx& tx) { tx.clearLogins(pubkey); }, [call] { call->replyEmpty(); });
}
}  // namespace

void registerLoginRoutes(Relay& relay) {
  relay.router().add(http::verb::get, "/api/v1/me/sessions", Auth::session, list);
  relay.router().add(http::verb::delete_, "/api/v1/me/sessions", Auth::session, clear);
}

}  // namespace sivra::relay
