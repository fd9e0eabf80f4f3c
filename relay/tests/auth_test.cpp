// Log-in by signed challenge against the real relay binary.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <thread>

#include "client.hpp"
#include "relay_process.hpp"

using namespace sivra::testing;
namespace crypto = sivra::crypto;

namespace {

// Asks for a challenge for pubkey. If the request fails, it records a test failure and returns
// value's default, an empty string.
std::string challengeFor(std::uint16_t port, const std::string& pubkey) {
  const auto r = httpJson(port, "POST", "/api/v1/auth/challenge", {{"pubkey_hex", pubkey}});
  EXPECT_EQ(r.status, 200u) << r.body;
  return r.json().value("challenge_hex", "");
}

// Each part is passed separately, so tests can mismatch key, challenge, timestamp and signature on
// purpose.
HttpResult verify(std::uint16_t port, const Identity& id, const std::string& challenge, std::int64_t ts,
                  const std::string& signature) {
  return httpJson(port, "POST", "/api/v1/auth/verify",
                  {{"pubkey_hex", id.pubkey}, {"challenge_hex", challenge}, {"timestamp", ts}, {"signature_hex", signature}});
}

class AuthTest : public ::testing::Test {
 protected:
  // One relay serves the whole suite, started with 2-second challenges and 3-second sessions so
  // that expiry can be tested within a few seconds.
  static void SetUpTestSuite() { relay = new RelayProcess({"--challenge-seconds", "2", "--session-seconds", "3"}); }
  static void TearDownTestSuite() {
    // Runs once, after the suite's last test.
    delete relay;
    relay = nullptr;
  }
  static RelayProcess* relay;
};
RelayProcess* AuthTest::relay = nullptr;

TEST_F(AuthTest, ValidLogInIssuesTokenThatAuthorisesCalls) {
  auto id = newIdentity();
  const auto challenge = challengeFor(relay->port(), id.pubkey);
  // 64 hex characters, so 32 bytes.
  ASSERT_EQ(challenge.size(), 64u);
  const auto ts = now();
  const auto r = verify(relay->port(), id, challenge, ts, crypto::signAuthChallenge(id.seed, id.pubkey, challenge, ts));
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto body = r.json();
  EXPECT_EQ(body["pubkey_hex"], id.pubkey);
  EXPECT_GT(body["expires_at"].get<std::int64_t>(), ts);
  const std::string token = body["session_token"];
  // The token is also 64 hex characters; a later test treats it as 32 raw bytes.
  EXPECT_EQ(token.size(), 64u);

  const auto me = httpGet(relay->port(), "/api/v1/users/me", token);
  ASSERT_EQ(me.status, 200u) << me.body;
  EXPECT_TRUE(me.json()["username"].is_null());
  EXPECT_EQ(me.json()["tier"], "free");
  EXPECT_EQ(me.json()["home_relay"], "relay.test");
}

TEST_F(AuthTest, RefusedLogInsAnswer401) {
  auto id = newIdentity();
  auto other = newIdentity();
  const auto port = relay->port();

  // Wrong signature (signed by another key).
  auto c = challengeFor(port, id.pubkey);
  auto ts = now();
  // The signature is made with other's seed over id's key, challenge and timestamp, so only the
  // signing key is wrong.
  EXPECT_EQ(verify(port, id, c, ts, crypto::signAuthChallenge(other.seed, id.pubkey, c, ts)).status, 401u);

  // Stale and future timestamps beyond 300 s, correctly signed.
  for (const std::int64_t skew : {-301, 301, -3600}) {
    c = challengeFor(port, id.pubkey);
    ts = now() + skew;
    const auto r = verify(port, id, c, ts, crypto::signAuthChallenge(id.seed, id.pubkey, c, ts));
    EXPECT_EQ(r.status, 401u) << skew;
    EXPECT_EQ(r.json()["error"], "stale_timestamp");
  }

  // A challenge issued for another key.
  c = challengeFor(port, other.pubkey);
  ts = now();
  // The challenge is real but was issued to other's key, so a correct signature by id does not
  // help.
  EXPECT_EQ(verify(port, id, c, ts, crypto::signAuthChallenge(id.seed, id.pubkey, c, ts)).status, 401u);

  // A made-up challenge.
  c = crypto::bytesToHex(crypto::randomBytes(32));
  EXPECT_EQ(verify(port, id, c, ts, crypto::signAuthChallenge(id.seed, id.pubkey, c, ts)).status, 401u);

  // Single use: the second verify with the same challenge is refused.
  c = challengeFor(port, id.pubkey);
  ts = now();
  const auto sig = crypto::signAuthChallenge(id.seed, id.pubkey, c, ts);
  EXPECT_EQ(verify(port, id, c, ts, sig).status, 200u);
  // Same challenge, timestamp and signature as the accepted call.
  const auto reused = verify(port, id, c, ts, sig);
  EXPECT_EQ(reused.status, 401u);
  EXPECT_EQ(reused.json()["error"], "invalid_challenge");
}

TEST_F(AuthTest, ChallengeAndSessionExpire) {
  auto id = newIdentity();
  // This challenge is taken before logging in and is used only after it has expired.
  const auto c = challengeFor(relay->port(), id.pubkey);
  logIn(relay->port(), id);
  EXPECT_EQ(httpGet(relay->port(), "/api/v1/users/me", id.token).status, 200u);
  // The relay runs with 2 s challenges and 3 s sessions.
  std::this_thread::sleep_for(std::chrono::milliseconds(3300));
  const auto ts = now();
  EXPECT_EQ(verify(relay->port(), id, c, ts, crypto::signAuthChallenge(id.seed, id.pubkey, c, ts)).status, 401u);
  EXPECT_EQ(httpGet(relay->port(), "/api/v1/users/me", id.token).status, 401u);
  WsClient ws;
  // The WebSocket upgrade refuses the expired token with 401 instead of 101.
  EXPECT_EQ(ws.connect(relay->port(), id.token), 401u);
}

TEST_F(AuthTest, MissingOrUnknownTokenIsRefused) {
  EXPECT_EQ(httpGet(relay->port(), "/api/v1/users/me").status, 401u);
  // A well-formed but unknown token and a malformed one both get 401, just as no token does.
  EXPECT_EQ(httpGet(relay->port(), "/api/v1/users/me", crypto::bytesToHex(crypto::randomBytes(32))).status, 401u);
  EXPECT_EQ(httpGet(relay->port(), "/api/v1/users/me", "not-a-token").status, 401u);
  WsClient ws;
  EXPECT_EQ(ws.connect(relay->port(), crypto::bytesToHex(crypto::randomBytes(32))), 401u);
}

TEST_F(AuthTest, SessionTokenIsStoredOnlyAsItsHashAndNeverLogged) {
  auto id = newIdentity();
  logIn(relay->port(), id);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open_v2(relay->dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT token_hash FROM sessions WHERE pubkey=?1", -1, &stmt, nullptr), SQLITE_OK);
  sqlite3_bind_text(stmt, 1, id.pubkey.c_str(), -1, SQLITE_TRANSIENT);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // token_hash is read as a blob and compared with SHA-256 of the token's raw 32 bytes, not of its
  // hex text.
  const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt, 0));
  const crypto::Bytes stored(data, data + sqlite3_column_bytes(stmt, 0));
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  EXPECT_EQ(stored, crypto::sha256(crypto::hexToBytes(id.token)));

  // Neither the token nor its hex shows up anywhere in the database file or the log.
  std::ifstream file(relay->dbPath(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The WAL file is read too, since recent SQLite writes may sit there rather than in the main
  // file; if it is absent, nothing is appended.
  std::ifstream wal(relay->dbPath() + "-wal", std::ios::binary);
  bytes.append((std::istreambuf_iterator<char>(wal)), std::istreambuf_iterator<char>());
  const auto raw = crypto::hexToBytes(id.token);
  EXPECT_EQ(bytes.find(id.token), std::string::npos);
  // Both the hex form and the raw bytes are searched for.
  EXPECT_EQ(bytes.find(std::string(raw.begin(), raw.end())), std::string::npos);
  EXPECT_EQ(relay->readLog().find(id.token), std::string::npos);
}

}  // namespace
