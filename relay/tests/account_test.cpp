// Account calls: usernames, lookup (also through another relay over HTTPS),
// log-in history, passphrase backup, deletion; health and the web build.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client.hpp"
#include "relay_process.hpp"

using namespace sivra::testing;
namespace crypto = sivra::crypto;

namespace {

// Sets or changes the caller's username; the tests expect 200 with the name, or 409
// username_taken.
HttpResult claim(const RelayProcess& relay, const Identity& id, const std::string& name) {
  return httpJson(relay.port(), "POST", "/api/v1/users/me/username", {{"username", name}}, id.token);
}

TEST(Accounts, UsernameClaimReleaseHoldAndLookup) {
  RelayProcess relay;
  auto a = newIdentity(), b = newIdentity();
  logIn(relay.port(), a);
  logIn(relay.port(), b);

  auto r = claim(relay, a, "alice");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["username"], "alice");
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/users/me", a.token).json()["username"], "alice");
  r = claim(relay, b, "alice");
  EXPECT_EQ(r.status, 409u);
  EXPECT_EQ(r.json()["error"], "username_taken");

  const auto found = httpGet(relay.port(), "/api/v1/users/lookup/alice");
  ASSERT_EQ(found.status, 200u);
  EXPECT_EQ(found.json()["pubkey_hex"], a.pubkey);
  EXPECT_EQ(found.json()["username"], "alice");
  // home_relay carries the relay's own public name, which is relay.test in this set-up.
  EXPECT_EQ(found.json()["home_relay"], "relay.test");
  // Naming the own relay answers locally.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/users/lookup/alice?relay=relay.test").status, 200u);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/users/lookup/nobody_here").status, 404u);

  // Renaming releases the old name, which stays held for its former owner.
  ASSERT_EQ(claim(relay, a, "alice2").status, 200u);
  // After the rename the old name no longer resolves to a, yet b still cannot claim it.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/users/lookup/alice").status, 404u);
  EXPECT_EQ(claim(relay, b, "alice").status, 409u);
  // Dropping the username leaves a without one, while alice2 is now held as well.
  ASSERT_EQ(httpJson(relay.port(), "DELETE", "/api/v1/users/me/username", nullptr, a.token).status, 200u);
  EXPECT_TRUE(httpGet(relay.port(), "/api/v1/users/me", a.token).json()["username"].is_null());
  EXPECT_EQ(claim(relay, b, "alice2").status, 409u);
  EXPECT_EQ(claim(relay, a, "alice").status, 200u);  // the former owner may take it back
}

TEST(Accounts, HistoryBackupAndDeletion) {
  RelayProcess relay;
  auto a = newIdentity(), b = newIdentity();
  // Three log-ins for a and one for b; a's history must list only a's three.
  for (int i = 0; i < 3; ++i) logIn(relay.port(), a);
  logIn(relay.port(), b);

  auto sessions = httpGet(relay.port(), "/api/v1/me/sessions", a.token).json()["sessions"];
  ASSERT_EQ(sessions.size(), 3u);
  EXPECT_EQ(sessions[0]["user_agent"], "sivra-relay-tests");
  EXPECT_FALSE(sessions[0]["ip_hash"].get<std::string>().empty());
  // The stored hash must not contain the plain loopback address the test client connects from.
  EXPECT_EQ(sessions[0]["ip_hash"].get<std::string>().find("127.0.0.1"), std::string::npos);
  EXPECT_GT(sessions[0]["created_at"].get<std::int64_t>(), 0);
  // Clearing the history empties the list, but the token keeps working, as the following call
  // shows.
  ASSERT_EQ(httpJson(relay.port(), "DELETE", "/api/v1/me/sessions", nullptr, a.token).status, 200u);
  EXPECT_TRUE(httpGet(relay.port(), "/api/v1/me/sessions", a.token).json()["sessions"].empty());

  // Passphrase backup: stored by the owner, fetched by username without a session.
  const std::string backup = crypto::encryptWithSecret(crypto::randomBytes(32), "correct horse");
  ASSERT_EQ(claim(relay, a, "carol").status, 200u);
  // Before any PUT, the username resolves to no backup.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/backup/by-username/carol").status, 404u);
  ASSERT_EQ(httpJson(relay.port(), "PUT", "/api/v1/backup", {{"encrypted_seed_b64", backup}}, a.token).status, 200u);
  auto fetched = httpGet(relay.port(), "/api/v1/backup/by-username/carol");
  ASSERT_EQ(fetched.status, 200u);
  EXPECT_EQ(fetched.json()["encrypted_seed_b64"], backup);
  EXPECT_EQ(fetched.json()["pubkey_hex"], a.pubkey);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/backup/by-username/nobody").status, 404u);

  // An envelope queued for the account disappears with it; the name stays held.
  ASSERT_EQ(postEnvelope(relay.port(), b, a.pubkey, "aGk=").status, 200u);
  ASSERT_EQ(httpJson(relay.port(), "DELETE", "/api/v1/me", nullptr, a.token).status, 200u);
  // Deletion ends the session too: the old token now gets 401.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/users/me", a.token).status, 401u);
  // Both the backup and the lookup under carol vanish with the account.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/backup/by-username/carol").status, 404u);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/users/lookup/carol").status, 404u);
  EXPECT_EQ(claim(relay, b, "carol").status, 409u);
  logIn(relay.port(), a);  // a fresh account for the same key
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), a.token), 101u);
  // The recreated account's catch-up is empty, so the earlier envelope was removed rather than
  // kept for the key.
  EXPECT_TRUE(readCatchup(ws).empty());
  EXPECT_TRUE(httpGet(relay.port(), "/api/v1/me/sessions", a.token).json()["sessions"].size() == 1);
}

TEST(Accounts, HistoryKeepsTheLast30) {
  RelayProcess relay;
  auto a = newIdentity();
  // 32 log-ins leave exactly 30 entries, so the history is capped rather than growing.
  for (int i = 0; i < 32; ++i) logIn(relay.port(), a);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/me/sessions", a.token).json()["sessions"].size(), 30u);
}

// Makes a self-signed certificate for "localhost" with the openssl tool.
bool makeCertificate(const std::string& dir) {
  // Writes key.pem and cert.pem into dir, valid for two days, with localhost as both common name
  // and subject alternative name. The paths are single-quoted for the shell, and the tool's output
  // is discarded.
  const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                              "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout '" +
                              dir + "/key.pem' -out '" + dir + "/cert.pem' >/dev/null 2>&1";
  // std::system returns 0 only when the shell command succeeded.
  return std::system(command.c_str()) == 0;
}

TEST(Accounts, LookupOnAnotherRelayOverHttps) {
  TempDir certs;
  ASSERT_TRUE(makeCertificate(certs.path()));
  // remote listens for TLS on a port chosen at start (port 0) and calls itself remote.test.
  RelayProcess remote({"--tls-listen", "127.0.0.1:0", "--tls-cert", certs.path() + "/cert.pem", "--tls-key",
                       certs.path() + "/key.pem", "--public-host", "remote.test"});
  // local trusts remote's self-signed certificate through --peer-ca-file.
  RelayProcess local({"--peer-ca-file", certs.path() + "/cert.pem", "--peer-timeout", "2"});
  auto bob = newIdentity();
  logIn(remote.port(), bob);
  ASSERT_EQ(claim(remote, bob, "bob").status, 200u);

  // The host is localhost so it matches the name in the certificate; the port is remote's TLS
  // port, not its plain one.
  const auto host = "localhost:" + std::to_string(remote.tlsPort());
  auto r = httpGet(local.port(), "/api/v1/users/lookup/bob?relay=" + host);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.json()["pubkey_hex"], bob.pubkey);
  // home_relay is the remote's configured public host, not the address the lookup went to.
  EXPECT_EQ(r.json()["home_relay"], "remote.test");
  // A name missing on the remote comes back as 404, not as a reachability error.
  EXPECT_EQ(httpGet(local.port(), "/api/v1/users/lookup/nobody?relay=" + host).status, 404u);

  // Nothing listens there: 503 relay_unreachable.
  r = httpGet(local.port(), "/api/v1/users/lookup/bob?relay=localhost:1");
  EXPECT_EQ(r.status, 503u);
  EXPECT_EQ(r.json()["error"], "relay_unreachable");
  // A relay whose certificate is not trusted is unreachable too.
  RelayProcess untrusting;
  // untrusting runs without --peer-ca-file, so the same remote's certificate is refused and the
  // lookup yields 503.
  EXPECT_EQ(httpGet(untrusting.port(), "/api/v1/users/lookup/bob?relay=" + host).status, 503u);
  // Hosts with paths or odd characters are refused outright.
  EXPECT_EQ(httpGet(local.port(), "/api/v1/users/lookup/bob?relay=evil.test%2Fx").status, 400u);
}

TEST(Service, HealthMetricsAndWeb) {
  TempDir web;
  // Builds a root holding index.html and assets/app.js, plus a file one level above the root that
  // no request may reach.
  std::filesystem::create_directories(web.path() + "/assets");
  std::ofstream(web.path() + "/index.html") << "<!doctype html><title>app</title>";
  std::ofstream(web.path() + "/assets/app.js") << "console.log(1)";
  std::ofstream(web.path() + "/../sivra-secret-outside.txt") << "secret";
  // The relay name and onion address are expected back in /health.
  RelayProcess relay({"--web-root", web.path(), "--relay-name", "Test relay", "--onion", "abc.onion"});

  const auto health = httpGet(relay.port(), "/health").json();
  EXPECT_EQ(health["status"], "ok");
  EXPECT_TRUE(health["version"].is_string());
  EXPECT_EQ(health["relay_name"], "Test relay");
  EXPECT_EQ(health["onion"], "abc.onion");
  const auto metrics = httpGet(relay.port(), "/metrics");
  // Only the presence of the metric names is checked, not their values.
  EXPECT_NE(metrics.body.find("sivra_http_request_seconds_bucket"), std::string::npos);
  EXPECT_NE(metrics.body.find("sivra_live_sockets"), std::string::npos);

  EXPECT_EQ(httpGet(relay.port(), "/web/assets/app.js").body, "console.log(1)");
  EXPECT_EQ(httpGet(relay.port(), "/web/assets/app.js").headers["content-type"], "text/javascript; charset=utf-8");
  EXPECT_NE(httpGet(relay.port(), "/web/").body.find("<title>app"), std::string::npos);
  // A path with no file behind it is answered with index.html.
  EXPECT_NE(httpGet(relay.port(), "/web/some/deep/route").body.find("<title>app"), std::string::npos);
  // Plain, percent-encoded and mixed '..' segments; whatever the status, no body may contain the
  // outside file's text.
  for (const char* escape : {"/web/../sivra-secret-outside.txt", "/web/%2e%2e/sivra-secret-outside.txt",
                             "/web/assets/..%2f..%2fsivra-secret-outside.txt"})
    EXPECT_EQ(httpGet(relay.port(), escape).body.find("secret"), std::string::npos) << escape;
  // Removed here because the file sits outside web.path().
  std::filesystem::remove(web.path() + "/../sivra-secret-outside.txt");

  const auto profile = httpGet(relay.port(), "/@alice");
  EXPECT_EQ(profile.status, 302u);
  EXPECT_EQ(profile.headers.at("location"), "/web/#newchat?u=alice");
  // The decoded name holds CR and LF, which isProfileName refuses, so no redirect is built from
  // it.
  EXPECT_EQ(httpGet(relay.port(), "/@bad%0d%0aSet-Cookie:x").status, 404u);
}

}  // namespace
