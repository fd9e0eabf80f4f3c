// Sealed-sender envelopes and delivery tokens against the real relay.
#include <gtest/gtest.h>

#include "client.hpp"
#include "relay_process.hpp"

using namespace sivra::testing;
namespace crypto = sivra::crypto;

namespace {

struct SealedPost {
  std::string token;           // delivery token, hex
  std::string deleteKey;       // hex
  std::string deleteKeyHash;   // hex
};

// Sent without Authorization, as sealed posts go without a session; ts is now and ttl 600 s.
HttpResult postSealed(std::uint16_t port, const std::string& to, const std::string& token,
                      const std::string& deleteKeyHash, const std::string& blob = "c2VhbGVk") {
  return httpJson(port, "POST", "/api/v1/messages/sealed",
                  {{"to", to},
                   {"ts", now()},
                   {"ttl", 600},
                   {"blob", blob},
                   {"delivery_token", token},
                   {"delete_key_hash", deleteKeyHash}});
}

// Hex to bytes, SHA-256, back to hex: registration and posting carry the hash, while the later
// request carries the raw value, which must hash to it.
std::string hashHex(const std::string& hex) { return crypto::bytesToHex(crypto::sha256(crypto::hexToBytes(hex))); }

TEST(Sealed, NeedsARegisteredTokenAndHidesTheSender) {
  RelayProcess relay;
  auto recipient = newIdentity();
  logIn(relay.port(), recipient);
  // 32 random bytes in hex as the delivery token and, next, as the delete key.
  const auto token = crypto::bytesToHex(crypto::randomBytes(32));
  const auto deleteKey = crypto::bytesToHex(crypto::randomBytes(32));

  // Before registration the token is refused.
  auto r = postSealed(relay.port(), recipient.pubkey, token, hashHex(deleteKey));
  // The token is not registered yet, so the post is refused with invalid_delivery_token.
  EXPECT_EQ(r.status, 403u);
  EXPECT_EQ(r.json()["detail"], "invalid_delivery_token");

  ASSERT_EQ(httpJson(relay.port(), "POST", "/api/v1/inbox-token", {{"token_hash", hashHex(token)}}, recipient.token)
                .status,
            200u);
  // Registering twice is fine.
  ASSERT_EQ(httpJson(relay.port(), "POST", "/api/v1/inbox-token", {{"token_hash", hashHex(token)}}, recipient.token)
                .status,
            200u);

  // The token belongs to this recipient only.
  auto other = newIdentity();
  // The token is registered only for recipient, so a post to another account with it is refused.
  logIn(relay.port(), other);
  EXPECT_EQ(postSealed(relay.port(), other.pubkey, token, hashHex(deleteKey)).status, 403u);
  // Posting the hash instead of the token does not work either.
  EXPECT_EQ(postSealed(relay.port(), recipient.pubkey, hashHex(token), hashHex(deleteKey)).status, 403u);

  // Connects before posting, so the sealed envelope arrives as a live "new" frame.
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), recipient.token), 101u);
  readCatchup(ws);
  r = postSealed(relay.port(), recipient.pubkey, token, hashHex(deleteKey));
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::string id = r.json()["envelope_id"];
  EXPECT_GT(r.json()["expires_at"].get<std::int64_t>(), now());
  const auto frame = ws.nextOfType("new");
  ASSERT_TRUE(frame);
  const auto& a = (*frame)["envelope"];
  EXPECT_EQ(a["envelope_id"], id);
  EXPECT_EQ(a["sealed"], true);
  // None of these fields may appear, so the frame does not name the sender.
  for (const char* field : {"sender_pubkey_hex", "from", "from_pubkey", "from_username"})
    EXPECT_FALSE(a.contains(field)) << field;
  // The blob reads back as the bytes "sealed".
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, recipient.token).body, "sealed");

  // Revoked tokens stop working.
  ASSERT_EQ(httpJson(relay.port(), "POST", "/api/v1/inbox-token/revoke", {{"token_hash", hashHex(token)}},
                     recipient.token)
                .status,
            200u);
  // After revocation the same token is refused again.
  EXPECT_EQ(postSealed(relay.port(), recipient.pubkey, token, hashHex(deleteKey)).status, 403u);
}

TEST(Sealed, DeleteNeedsTheRightKey) {
  RelayProcess relay;
  auto recipient = newIdentity();
  logIn(relay.port(), recipient);
  const auto token = crypto::bytesToHex(crypto::randomBytes(32));
  ASSERT_EQ(httpJson(relay.port(), "POST", "/api/v1/inbox-token", {{"token_hash", hashHex(token)}}, recipient.token)
                .status,
            200u);
  const auto deleteKey = crypto::bytesToHex(crypto::randomBytes(32));
  const auto r = postSealed(relay.port(), recipient.pubkey, token, hashHex(deleteKey));
  ASSERT_EQ(r.status, 200u);
  const std::string id = r.json()["envelope_id"];
  // The delete requests below carry no session token; only the key authorizes them.
  const auto path = "/api/v1/messages/sealed/" + id + "/delete";

  // A random key of the right form gets 403 invalid_delete_key.
  auto wrong = httpJson(relay.port(), "POST", path, {{"delete_key", crypto::bytesToHex(crypto::randomBytes(32))}});
  EXPECT_EQ(wrong.status, 403u);
  EXPECT_EQ(wrong.json()["detail"], "invalid_delete_key");
  // The hash itself is not the key.
  EXPECT_EQ(httpJson(relay.port(), "POST", path, {{"delete_key", hashHex(deleteKey)}}).status, 403u);
  // A value that is not 64 hex characters fails earlier, with 400.
  EXPECT_EQ(httpJson(relay.port(), "POST", path, {{"delete_key", "zz"}}).status, 400u);
  // The failed attempts left the blob readable.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, recipient.token).status, 200u);

  EXPECT_EQ(httpJson(relay.port(), "POST", path, {{"delete_key", deleteKey}}).status, 200u);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, recipient.token).status, 404u);
  // A second delete with the right key finds nothing and gets 404.
  EXPECT_EQ(httpJson(relay.port(), "POST", path, {{"delete_key", deleteKey}}).status, 404u);
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), recipient.token), 101u);
  // The deleted envelope is gone from the recipient's catch-up too.
  EXPECT_TRUE(readCatchup(ws).empty());
}

}  // namespace
