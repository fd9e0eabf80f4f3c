// The passphrase backup of the seed: fetched by username without a session
// (the blob is encrypted under the passphrase), stored and removed by its owner.
#include "api/api.hpp"
#include "api/common.hpp"
#include "relay.hpp"
#include "util/clock.hpp"

namespace sivra::relay {
namespace {
constexpr std::size_t kMaxBackupBytes = 4096;

// The lookup is limited per remote address first. A badly formed username answers 404 exactly like
// an unknown one.
void byUsername(const CallPtr& call) {
  if (!call->relay.lookupLimiter().allow(call->request.remoteAddress))
    throw ApiError(429, "too_many_lookups", "too_many_lookups");
  const auto& username = call->params.at(0);
  if (!api::isValidUsername(username)) throw ApiError(404, "not_found", "not_found");
  // The read job and the continuation are separate lambdas. This shared optional carries the
  // result from the reader to the reply.
  auto backup = std::make_shared<std::optional<Backup>>();
  api::runRead(
      call, [backup, username](ReadTx& tx) { *backup = tx.backupByUsername(username); },
      [call, backup] {
        if (!*backup) return call->replyError(404, "not_found", "not_found");
        call->replyJson({{"encrypted_seed_b64", (*backup)->encryptedSeedB64}, {"pubkey_hex", (*backup)->pubkey}});
      });
}

void put(const CallPtr& call) {
  const auto body = api::parseObject(call);
  // Only validates: non-empty, at most 4096 decoded bytes. The Base64 text itself, not the decoded
  // bytes, is what putBackup stores.
  api::requireBase64(body, "encrypted_seed_b64", kMaxBackupBytes);
  const auto text = api::requireString(body, "encrypted_seed_b64");
  const auto now = unixNow();
  // The backup is always stored under the session's account, never a key from the body.
  api::runWrite(
      call, [pubkey = call->account, text, now](WriteTx& tx) { tx.putBackup(pubkey, text, now); },
      [call] { call->replyEmpty(); });
}

void remove(const CallPtr& call) {
  api::runWrite(
      call, [pubkey = call->account](WriteTx& tx) { tx.deleteBackup(pubkey); }, [call] { call->replyEmpty(); });
}
}  // namespace

void registerBackupRoutes(Relay& relay) {
  relay.router().add(http::verb::get, "/api/v1/backup/by-username/{}", Auth::none, byUsername);
  relay.router().add(http::verb::put, "/api/v1/backup", Auth::session, put);
  relay.router().add(http::verb::delete_, "/api/v1/backup", Auth::session, remove);
}

}  // namespace sivra::relay
