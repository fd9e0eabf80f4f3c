// The own account (profile, username, deletion) and username lookup, locally
// or on another relay over HTTPS.
#include <algorithm>
#include <array>

#include "api/api.hpp"
#include "api/common.hpp"
#include "relay.hpp"
#include "remote/peer_client.hpp"
#include "util/clock.hpp"
#include "util/log.hpp"

namespace sivra::relay {
namespace {
// Names no one may claim; isReserved compares each entry for exact equality, so only whole names
// match and the comparison is case-sensitive.
constexpr std::array<const char*, 13> kReserved = {"admin", "root",   "support", "help",   "system",
                                                   "relay", "postmaster", "abuse", "noreply", "mail",
                                                   "www",   "api",    "sivra"};

bool isReserved(const std::string& name) {
  return std::any_of(kReserved.begin(), kReserved.end(), [&](const char* r) { return name == r; });
}

// Reads the caller's account in a read transaction and replies from the second callback. The
// shared optional carries the row from the transaction step to the reply step, since each lambda
// holds its own copies. A session whose account no longer exists gets 401, and tier is always
// reported as "free".
void me(const CallPtr& call) {
  auto account = std::make_shared<std::optional<Account>>();
  api::runRead(
      call, [account, pubkey = call->account](ReadTx& tx) { *account = tx.account(pubkey); },
      [call, account] {
        if (!*account) return call->replyError(401, "unauthorized", "account_gone");
        const auto& a = **account;
        call->replyJson({{"pubkey_hex", a.pubkey},
                         {"username", a.username ? api::Json(*a.username) : api::Json(nullptr)},
                         {"tier", "free"},
                         {"home_relay", call->relay.config().publicHost}});
      });
}

void claimUsername(const CallPtr& call) {
  const auto body = api::parseObject(call);
  const auto& username = api::requireString(body, "username");
  if (!api::isValidUsername(username)) throw ApiError(400, "invalid_username", "invalid_username");
  if (isReserved(username)) throw ApiError(400, "username_reserved", "username_reserved");
  const auto now = unixNow();
  api::runWrite(
      call,
      [pubkey = call->account, username, now](WriteTx& tx) {
        // Inside the write transaction: a vanished account is 401, and claiming the name already
        // held is a no-op that still replies with it.
        const auto own = tx.account(pubkey);
        if (!own) throw ApiError(401, "unauthorized", "account_gone");
        if (own->username == username) return;
        const auto holder = tx.accountByUsername(username);
        if (holder) throw ApiError(409, "username_taken", "username_taken");
        // usernameHolder is asked with the current time, so only a running hold counts. A hold
        // placed by this same key does not block the claim, which lets an owner take back a name
        // it released.
        const auto held = tx.usernameHolder(username, now);
        if (held && *held != pubkey) throw ApiError(409, "username_taken", "username_taken");
        // The old name is held for kUsernameHoldSeconds before the new one is set, so another
        // account cannot take it straight away.
        if (own->username) tx.holdUsername(*own->username, pubkey, now + api::kUsernameHoldSeconds);
        tx.setUsername(pubkey, username);
      },
      [call, username] { call->replyJson({{"username", username}}); });
}

void releaseUsername(const CallPtr& call) {
  const auto now = unixNow();
  api::runWrite(
      call,
      [pubkey = call->account, now](WriteTx& tx) {
        const auto own = tx.account(pubkey);
        // With no account or no name there is nothing to release, yet the reply is still empty
        // success.
        if (!own || !own->username) return;
        tx.holdUsername(*own->username, pubkey, now + api::kUsernameHoldSeconds);
        tx.setUsername(pubkey, std::nullopt);
      },
      [call] { call->replyEmpty(); });
}

void deleteAccount(const CallPtr& call) {
  const auto now = unixNow();
  api::runWrite(
      call,
      [pubkey = call->account, now](WriteTx& tx) {
        const auto own = tx.account(pubkey);
        // The name goes on hold before the row is deleted, so others cannot claim it for
        // kUsernameHoldSeconds. A missing account still reaches deleteAccount and the empty reply.
        if (own && own->username) tx.holdUsername(*own->username, pubkey, now + api::kUsernameHoldSeconds);
        tx.deleteAccount(pubkey, false);
      },
      [call] {
        log::info("account: deleted on request");
        call->replyEmpty();
      });
}

// "name" or "name:port" of letters, digits, dots and hyphens.
bool isRelayHost(const std::string& host) {
  // The name is capped at 253 characters below and the port at five digits. Only lowercase letters
  // pass, so callers hand in normaliseRelay output. Example: "relay.example:8443" passes;
  // "relay.example:" fails on the empty port.
  if (host.empty() || host.size() > 261) return false;
  const auto colon = host.find(':');
  const std::string name = host.substr(0, colon);
  if (name.empty() || name.size() > 253 || name.front() == '.' || name.front() == '-') return false;
  for (char c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-')) return false;
  if (colon != std::string::npos) {
    const std::string port = host.substr(colon + 1);
    if (port.empty() || port.size() > 5) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    // Five digits keep stol in range; port 0 and anything above 65535, such as "70000", are
    // rejected.
    if (std::stol(port) == 0 || std::stol(port) > 65535) return false;
  }
  return true;
}

std::string lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// Strips a scheme and trailing slashes so "https://host/" names the same relay as "host".
std::string normaliseRelay(std::string relay) {
  relay = lower(std::move(relay));
  for (const char* scheme : {"https://", "http://"})
    if (relay.rfind(scheme, 0) == 0) relay = relay.substr(std::string(scheme).size());
  while (!relay.empty() && relay.back() == '/') relay.pop_back();
  return relay;
}

void remoteLookup(const CallPtr& call, const std::string& host, const std::string& username) {
  const std::string target = "/api/v1/users/lookup/" + username;  // the name was validated: no escaping needed
  call->relay.peers().get(host, target, [call, host](PeerAnswer answer) {
    // Each outcome maps to one reply. An unreached relay gives 503, an upstream 404 passes through
    // as 404, and any other non-200 status gives 503. An answer lacking an object with a valid
    // pubkey_hex and a string username also gives 503, each with its own detail text.
    if (!answer.reached) return call->replyError(503, "relay_unreachable", "relay_unreachable");
    if (answer.status == 404) return call->replyError(404, "not_found", "not_found");
    if (answer.status != 200) return call->replyError(503, "relay_unreachable", "upstream_status");
    // The parse does not throw: unparsable text yields a discarded value, which fails the
    // is_object check.
    const auto body = api::Json::parse(answer.body, nullptr, false);
    if (!body.is_object()) return call->replyError(503, "relay_unreachable", "bad_upstream_answer");
    const auto pubkey = body.find("pubkey_hex");
    const auto name = body.find("username");
    if (pubkey == body.end() || !pubkey->is_string() || !api::isPubkey(pubkey->get<std::string>()) ||
        name == body.end() || !name->is_string())
      return call->replyError(503, "relay_unreachable", "bad_upstream_answer");
    // home_relay defaults to the host that was asked and is replaced by the upstream's own
    // home_relay when that is a string; all other upstream fields are dropped.
    api::Json out = {{"pubkey_hex", *pubkey}, {"username", *name}, {"home_relay", host}};
    const auto home = body.find("home_relay");
    if (home != body.end() && home->is_string()) out["home_relay"] = *home;
    call->replyJson(out);
  });
}

void lookup(const CallPtr& call) {
  // The per-address limit is checked first, so every call counts, including ones for invalid names
  // or other relays.
  if (!call->relay.lookupLimiter().allow(call->request.remoteAddress))
    throw ApiError(429, "too_many_lookups", "too_many_lookups");
  const std::string username = lower(call->params.at(0));
  // An invalid name answers 404 like an unknown one, so the reply does not tell the two apart.
  if (!api::isValidUsername(username)) throw ApiError(404, "not_found", "not_found");
  const auto relayParam = call->request.query.find("relay");
  // An absent or empty relay parameter, or one naming this relay once both sides are normalised,
  // falls through to the local lookup. Only other hosts are checked with isRelayHost and asked
  // over the network.
  if (relayParam != call->request.query.end() && !relayParam->second.empty()) {
    const std::string host = normaliseRelay(relayParam->second);
    if (host != normaliseRelay(call->relay.config().publicHost)) {
      if (!isRelayHost(host)) throw ApiError(400, "bad_request", "relay");
      return remoteLookup(call, host, username);
    }
  }
  auto account = std::make_shared<std::optional<Account>>();
  api::runRead(
      call, [account, username](ReadTx& tx) { *account = tx.accountByUsername(username); },
      [call, account] {
        if (!*account) return call->replyError(404, "not_found", "not_found");
        call->replyJson({{"pubkey_hex", (*account)->pubkey},
                         {"username", *(*account)->username},
                         {"home_relay", call->relay.config().publicHost}});
      });
}
}  // namespace

// Every route except the username lookup needs a session; the lookup's {} segment reaches the
// handler as params[0].
void registerUserRoutes(Relay& relay) {
  auto& r = relay.router();
  r.add(http::verb::get, "/api/v1/users/me", Auth::session, me);
  r.add(http::verb::post, "/api/v1/users/me/username", Auth::session, claimUsername);
  r.add(http::verb::delete_, "/api/v1/users/me/username", Auth::session, releaseUsername);
  r.add(http::verb::get, "/api/v1/users/lookup/{}", Auth::none, lookup);
  r.add(http::verb::delete_, "/api/v1/me", Auth::session, deleteAccount);
}

}  // namespace sivra::relay
