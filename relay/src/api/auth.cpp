// Log-in by signed challenge: challenge (single use, 120 s, bound to the key),
// then verify (signature, fresh timestamp) which creates the account on first
// use and issues a session token of which only the SHA-256 is stored.
#include "api/api.hpp"
#include "api/common.hpp"
#include "crypto/crypto.hpp"
#include "relay.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace sivra::relay {
namespace {
constexpr int kHistoryKept = 30;

// One bucket per address and one per account key.
void limitLogin(const CallPtr& call, const std::string& pubkey) {
  // The `||` short-circuits, so when the address bucket refuses, the key bucket is not asked for
  // that attempt.
  auto& limiter = call->relay.loginLimiter();
  if (!limiter.allow("ip:" + call->request.remoteAddress) || !limiter.allow("key:" + pubkey))
    throw ApiError(429, "too_many_login_attempts", "too_many_login_attempts");
}

// Validates and rate-limits the key before making anything. The 32 random bytes become 64
// lowercase hex characters, which is the exact form verify later requires of challenge_hex.
void challenge(const CallPtr& call) {
  const auto body = api::parseObject(call);
  const auto pubkey = api::requirePubkey(body, "pubkey_hex");
  limitLogin(call, pubkey);
  const auto challengeHex = crypto::bytesToHex(crypto::randomBytes(32));
  const auto expiresAt = unixNow() + call->relay.config().challengeSeconds;
  api::runWrite(
      call, [=](WriteTx& tx) { tx.insertChallenge(challengeHex, pubkey, expiresAt); },
      [call, challengeHex, expiresAt] {
        // The challenge is sent only after the insert commits, so a client never holds a challenge
        // that was not stored.
        call->replyJson({{"challenge_hex", challengeHex}, {"expires_at", expiresAt}});
      });
}

// Every check that needs no storage runs first: rate limit, challenge format, timestamp within
// kClockSkew, and the signature over authStatement of challenge, key and timestamp. Only then is
// the store touched.
void verify(const CallPtr& call) {
  const auto body = api::parseObject(call);
  const auto pubkey = api::requirePubkey(body, "pubkey_hex");
  limitLogin(call, pubkey);
  const auto& challengeHex = api::requireString(body, "challenge_hex");
  if (!api::isLowerHex(challengeHex, 64)) throw ApiError(400, "invalid_hex", "challenge_hex");
  const auto timestamp = api::requireInt(body, "timestamp");
  const auto signature = api::requireHex(body, "signature_hex", 64);
  const auto now = unixNow();
  api::requireFreshTimestamp(timestamp, now);
  const auto statement = crypto::authStatement(challengeHex, pubkey, timestamp);
  if (!crypto::verifySignature(signature, crypto::utf8(statement), crypto::hexToBytes(pubkey)))
    throw ApiError(401, "bad_signature", "bad_signature");

  // The client gets the raw token in hex. insertSession receives only its SHA-256.
  const auto token = crypto::randomBytes(32);
  const auto tokenHash = crypto::sha256(token);
  const auto expiresAt = now + call->relay.config().sessionSeconds;
  // The user agent is capped at 255 bytes before it is stored in the log-in history.
  std::string userAgent = call->request.userAgent.substr(0, 255);
  api::runWrite(
      call,
      [=, address = call->request.remoteAddress](WriteTx& tx) {
        // When the challenge cannot be consumed (unknown, expired or already used), the throw ends
        // the job before the account, session and log-in entry steps are reached. A replayed,
        // correctly signed request therefore gets 401.
        if (!tx.consumeChallenge(challengeHex, pubkey, now)) throw ApiError(401, "invalid_challenge", "invalid_challenge");
        tx.touchAccount(pubkey, now);
        tx.insertSession(tokenHash, pubkey, now, expiresAt);
        // The address is keyed with the secret for the current UTC day (now / 86400), so one
        // address gives one hash per day.
        const auto ipHash = api::hashAddress(tx.dailySecret(api::utcDay(now)), address);
        tx.addLogin(pubkey, LoginEntry{now, ipHash, userAgent}, kHistoryKept);
      },
      [call, token, pubkey, expiresAt] {
        log::info("auth: log-in");
        call->replyJson({{"session_token", crypto::bytesToHex(token)}, {"pubkey_hex", pubkey}, {"expires_at", expiresAt}});
      });
}
}  // namespace

void registerAuthRoutes(Relay& relay) {
  relay.router().add(http::verb::post, "/api/v1/auth/challenge", Auth::none, challenge);
  relay.router().add(http::verb::post, "/api/v1/auth/verify", Auth::none, verify);
}

}  // namespace sivra::relay
