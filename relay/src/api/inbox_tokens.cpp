// Delivery-token hashes a recipient registers for sealed-sender posts.
#include "api/api.hpp"
#include "api/common.hpp"
#include "relay.hpp"
#include "util/clock.hpp"

namespace sivra::relay {
namespace {
constexpr int kMaxTokensPerAccount = 5000;

void registerToken(const CallPtr& call) {
  const auto body = api::parseObject(call);
  // The client registers the 32-byte hash, never the token. A sealed post hashes the token it
  // presents with SHA-256 and asks whether that hash is registered.
  const auto hash = api::requireHex(body, "token_hash", 32);
  api::runWrite(
      call,
      [pubkey = call->account, hash](WriteTx& tx) {
        // Once the account holds kMaxTokensPerAccount hashes, addInboxToken refuses and the call
        // answers 409.
        if (!tx.addInboxToken(pubkey, hash, unixNow(), kMaxTokensPerAccount))
          throw ApiError(409, "too_many_inbox_tokens", "too_many_inbox_tokens");
      },
      [call] { call->replyEmpty(); });
}

void revokeToken(const CallPtr& call) {
  const auto body = api::parseObject(call);
  const auto hash = api::requireHex(body, "token_hash", 32);
  // The revoke only touches hashes stored under the session's account.
  api::runWrite(
      call, [pubkey = call->account, hash](WriteTx& tx) { tx.revokeInboxToken(pubkey, hash); },
      [call] { call->replyEmpty(); });
}
}  // namespace

void registerInboxTokenRoutes(Relay& relay) {
  relay.router().add(http::verb::post, "/api/v1/inbox-token", Auth::session, registerToken);
  relay.router().add(http::verb::post, "/api/v1/inbox-token/revoke", Auth::session, revokeToken);
}

}  // namespace sivra::relay
