// Malformed and hostile input: each gets a clear JSON error, nothing is stored,
// and the relay keeps running. Also CORS preflights and rate limits.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "client.hpp"
#include "relay_process.hpp"

using namespace sivra::testing;
namespace crypto = sivra::crypto;

namespace {

// Draws random 32-byte keys until one fails isValidPubkeyHex, so the result is 64 lowercase hex
// characters that pass the length and hex checks and still get refused as a key.
std::string nonPointHex() {
  for (;;) {
    const auto candidate = crypto::bytesToHex(crypto::randomBytes(32));
    if (!crypto::isValidPubkeyHex(candidate)) return candidate;
  }
}

// Sums rows of the envelopes and backups tables in one query on a read-only handle, so the check
// cannot change what it counts.
std::int64_t envelopeRows(const RelayProcess& relay) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(relay.dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "SELECT (SELECT COUNT(*) FROM envelopes) + (SELECT COUNT(*) FROM backups)", -1, &stmt, nullptr);
  sqlite3_step(stmt);
  const auto n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

// One request and its expected answer; auth decides whether a's bearer token is sent.
struct Case {
  const char* name;
  std::string method;
  std::string path;
  std::string body;
  bool auth;
  unsigned status;
  std::string error;  // expected "error" code; empty: not checked
};

TEST(BadInput, EachCaseGetsItsErrorAndNothingIsStored) {
  RelayProcess relay;
  auto a = newIdentity();
  auto b = newIdentity();
  logIn(relay.port(), a);
  // One timestamp serves every envelope, so the signature made in the builder covers the same ts
  // that is sent.
  const auto ts = now();
  const std::string blob = "aGVsbG8=";
  // Signs a valid envelope from a to b and only then applies changes, so any changed signed field
  // no longer matches sig; an empty object gives the valid envelope itself.
  auto envelope = [&](Json changes) {
    Json e = {{"from", a.pubkey}, {"to", b.pubkey}, {"ts", ts}, {"ttl", 60}, {"blob", blob},
              {"sig", crypto::signEnvelope(a.seed, a.pubkey, b.pubkey, ts, 60, blob)}};
    e.update(changes);
    return e.dump();
  };
  // 1 MiB + 10 bytes encode to 349529 × 4 = 1398116 base64 characters: over the 1 MiB blob limit
  // yet under the 2 MiB body limit, so the expected code is blob_too_large, not body_too_large.
  const std::string bigBlob = crypto::bytesToBase64(crypto::Bytes(1024 * 1024 + 10, 7));
  // The same key as b's, upper-cased, which the table expects to be refused as invalid_pubkey.
  const std::string upperKey = [&] {
    std::string k = b.pubkey;
    for (auto& c : k) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return k;
  }();

  // Every case is built to fail, so none should store a row; "no session" sends a valid envelope
  // without a token, and "signature over other ttl" changes ttl from 60 to 61 after signing.
  const std::vector<Case> cases = {
      {"truncated json", "POST", "/api/v1/auth/challenge", "{\"pubkey_hex\":", false, 400, "bad_json"},
      {"json array", "POST", "/api/v1/auth/challenge", "[1,2]", false, 400, "bad_json"},
      {"empty body", "POST", "/api/v1/auth/challenge", "", false, 400, "bad_json"},
      {"number as key", "POST", "/api/v1/auth/challenge", R"({"pubkey_hex":5})", false, 400, "bad_request"},
      {"key not hex", "POST", "/api/v1/auth/challenge", Json{{"pubkey_hex", std::string(64, 'z')}}.dump(), false, 400,
       "invalid_pubkey"},
      {"key upper case", "POST", "/api/v1/auth/challenge", Json{{"pubkey_hex", upperKey}}.dump(), false, 400,
       "invalid_pubkey"},
      {"key not a point", "POST", "/api/v1/auth/challenge", Json{{"pubkey_hex", nonPointHex()}}.dump(), false, 400,
       "invalid_pubkey"},
      {"key too short", "POST", "/api/v1/auth/challenge", Json{{"pubkey_hex", a.pubkey.substr(2)}}.dump(), false, 400,
       "invalid_pubkey"},
      {"timestamp as text", "POST", "/api/v1/auth/verify",
       Json{{"pubkey_hex", a.pubkey}, {"challenge_hex", std::string(64, 'a')}, {"timestamp", "1"},
            {"signature_hex", std::string(128, 'a')}}
           .dump(),
       false, 400, "bad_request"},
      {"odd signature", "POST", "/api/v1/auth/verify",
       Json{{"pubkey_hex", a.pubkey}, {"challenge_hex", std::string(64, 'a')}, {"timestamp", ts},
            {"signature_hex", std::string(127, 'a')}}
           .dump(),
       false, 400, "invalid_hex"},
      {"blob not base64", "POST", "/api/v1/messages", envelope({{"blob", "@@@@"}}), true, 400, "invalid_base64"},
      {"blob as number", "POST", "/api/v1/messages", envelope({{"blob", 12}}), true, 400, "bad_request"},
      {"bad recipient", "POST", "/api/v1/messages", envelope({{"to", nonPointHex()}}), true, 400, "invalid_pubkey"},
      {"ttl fraction", "POST", "/api/v1/messages", envelope({{"ttl", 1.5}}), true, 400, "bad_request"},
      {"ttl zero", "POST", "/api/v1/messages", envelope({{"ttl", 0}}), true, 400, "bad_request"},
      {"ts huge", "POST", "/api/v1/messages", envelope({{"ts", 1e300}}), true, 400, "bad_request"},
      {"someone else's from", "POST", "/api/v1/messages", envelope({{"from", b.pubkey}}), true, 403,
       "sender_mismatch"},
      {"signature over other ttl", "POST", "/api/v1/messages", envelope({{"ttl", 61}}), true, 400,
       "invalid_signature"},
      {"signature not hex", "POST", "/api/v1/messages", envelope({{"sig", std::string(128, 'g')}}), true, 400,
       "invalid_hex"},
      {"blob over 1 MiB", "POST", "/api/v1/messages", envelope({{"blob", bigBlob}}), true, 413, "blob_too_large"},
      {"no session", "POST", "/api/v1/messages", envelope(Json::object()), false, 401, "unauthorized"},
      {"reads empty", "POST", "/api/v1/messages/read", R"({"reads":[]})", true, 400, "bad_request"},
      {"reads not array", "POST", "/api/v1/messages/read", R"({"reads":"x"})", true, 400, "bad_request"},
      {"token hash short", "POST", "/api/v1/inbox-token", R"({"token_hash":"abc"})", true, 400, "invalid_hex"},
      {"backup not base64", "PUT", "/api/v1/backup", R"({"encrypted_seed_b64":"%%%"})", true, 400, "invalid_base64"},
      {"username too short", "POST", "/api/v1/users/me/username", R"({"username":"ab"})", true, 400,
       "invalid_username"},
      {"username capitals", "POST", "/api/v1/users/me/username", R"({"username":"Alice"})", true, 400,
       "invalid_username"},
      {"username reserved", "POST", "/api/v1/users/me/username", R"({"username":"admin"})", true, 400,
       "username_reserved"},
      {"sealed without token", "POST", "/api/v1/messages/sealed",
       Json{{"to", b.pubkey}, {"ts", ts}, {"ttl", 60}, {"blob", blob}}.dump(), false, 400, "bad_request"},
      {"unknown api route", "GET", "/api/v1/nothing-here", "", true, 404, "not_found"},
      {"unknown top route", "GET", "/wp-admin", "", false, 404, "not_found"},
      {"wrong method", "DELETE", "/api/v1/messages", "", true, 405, "method_not_allowed"},
      {"get on post route", "GET", "/api/v1/auth/challenge", "", false, 405, "method_not_allowed"},
      {"post on health", "POST", "/health", "{}", false, 405, "method_not_allowed"},
      {"bad escape", "GET", "/api/v1/users/lookup/%zz", "", false, 404, "not_found"},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> headers{{"Content-Type", "application/json"}};
    // Content-Type is always JSON; only the bearer token varies between cases.
    if (c.auth) headers["Authorization"] = "Bearer " + a.token;
    const auto r = httpRequest(relay.port(), c.method, c.path, c.body, headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    const auto body = r.json();
    // An assertion rather than an expectation, because the checks after it read fields of the
    // body.
    ASSERT_TRUE(body.is_object()) << c.name << ": " << r.body;
    if (!c.error.empty()) EXPECT_EQ(body.value("error", ""), c.error) << c.name;
    // Every error body must carry detail alongside the error code.
    EXPECT_TRUE(body.contains("detail")) << c.name;
  }

  // A body over 2 MiB is refused before it is parsed.
  const auto huge = httpRequest(relay.port(), "POST", "/api/v1/messages", std::string(2 * 1024 * 1024 + 100, 'x'),
                                {{"Authorization", "Bearer " + a.token}, {"Content-Type", "application/json"}});
  // The body is not JSON at all, so 413 rather than bad_json shows the size check runs before
  // parsing.
  EXPECT_EQ(huge.status, 413u);
  EXPECT_EQ(huge.json().value("error", ""), "body_too_large");

  // Zero rows after all cases and a live health check show that no bad request stored anything or
  // stopped the process.
  EXPECT_EQ(envelopeRows(relay), 0);
  EXPECT_EQ(httpGet(relay.port(), "/health").status, 200u);
}

// A 70 KiB frame must close the socket while a 60 KiB frame is read and answered, which puts the
// frame limit between the two sizes.
TEST(BadInput, OversizeFrameClosesOnlyThatSocket) {
  RelayProcess relay;
  auto a = newIdentity();
  logIn(relay.port(), a);
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), a.token), 101u);
  readCatchup(ws);
  ws.sendText(std::string(70 * 1024, 'x'));
  // Frames are drained until next returns nothing, from a close or 3 s of silence.
  while (ws.next(std::chrono::milliseconds(3000))) {
  }
  EXPECT_TRUE(ws.closed());
  // Just under the limit is read (and refused as bad JSON), and reconnecting works.
  WsClient again;
  // A fresh connection with the same token still works, so only the offending socket was dropped.
  ASSERT_EQ(again.connect(relay.port(), a.token), 101u);
  readCatchup(again);
  again.sendText(std::string(60 * 1024, 'x'));
  const auto error = again.nextOfType("error");
  ASSERT_TRUE(error);
  EXPECT_EQ((*error)["detail"], "bad_json");
}

TEST(Cors, PreflightAnswers204BeforeAuthAndEveryApiAnswerCarriesHeaders) {
  RelayProcess relay;
  // The paths include /health and an unknown API path, and no Authorization header is sent, so 204
  // on each shows preflight is answered before auth and routing.
  for (const char* path : {"/api/v1/messages", "/api/v1/users/me", "/health", "/api/v1/whatever"}) {
    const auto r = httpRequest(relay.port(), "OPTIONS", path, {},
                               {{"Origin", "http://app.example"}, {"Access-Control-Request-Method", "POST"},
                                {"Access-Control-Request-Headers", "authorization, content-type"}});
    EXPECT_EQ(r.status, 204u) << path;
    EXPECT_EQ(r.headers.at("access-control-allow-origin"), "*");
    EXPECT_EQ(r.headers.at("access-control-allow-headers"), "Authorization, Content-Type");
    EXPECT_EQ(r.headers.at("access-control-allow-methods"), "GET, POST, PUT, DELETE, OPTIONS");
  }
  // Ordinary GETs carry the origin header too, including /users/me requested without a token.
  EXPECT_EQ(httpGet(relay.port(), "/health").headers["access-control-allow-origin"], "*");
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/users/me").headers["access-control-allow-origin"], "*");
}

TEST(RateLimits, LogInAndLookupAnswer429WithTheirCodes) {
  // Both limits are 5, so the sixth request of each kind is the first one over.
  RelayProcess relay({"--login-rate", "5", "--lookup-rate", "5"});
  auto a = newIdentity();
  unsigned last = 0;
  HttpResult r;
  // All six challenges use the same key; only the status of the last one is checked.
  for (int i = 0; i < 6; ++i) {
    r = httpJson(relay.port(), "POST", "/api/v1/auth/challenge", {{"pubkey_hex", a.pubkey}});
    last = r.status;
  }
  EXPECT_EQ(last, 429u);
  EXPECT_EQ(r.json()["error"], "too_many_login_attempts");
  // Six lookups of the same name against a limit of 5.
  for (int i = 0; i < 6; ++i) r = httpGet(relay.port(), "/api/v1/users/lookup/someone");
  EXPECT_EQ(r.status, 429u);
  EXPECT_EQ(r.json()["error"], "too_many_lookups");
  // Preflights are not counted.
  EXPECT_EQ(httpRequest(relay.port(), "OPTIONS", "/api/v1/auth/challenge").status, 204u);
}

}  // namespace
