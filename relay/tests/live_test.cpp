// Two accounts exchanging envelopes through the live channel of the real relay.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "client.hpp"
#include "relay_process.hpp"

using namespace sivra::testing;
namespace crypto = sivra::crypto;

namespace {

// The base64 of the UTF-8 bytes of text, as the blob field carries.
std::string blobText(const std::string& text) { return crypto::bytesToBase64(crypto::utf8(text)); }

// Uses EXPECT rather than ASSERT, so a failed post is reported and the test goes on with an empty
// id; ttl defaults to 3600 s.
std::string postOk(const RelayProcess& relay, const Identity& from, const Identity& to, const std::string& text,
                   std::int64_t ttl = 3600) {
  const auto r = postEnvelope(relay.port(), from, to.pubkey, blobText(text), ttl);
  EXPECT_EQ(r.status, 200u) << r.body;
  return r.json().value("envelope_id", "");
}

// Keeps the order of the frames, so comparing with the posted ids also checks delivery order; a
// frame without an id gives an empty string.
std::vector<std::string> ids(const std::vector<Json>& announcements) {
  std::vector<std::string> out;
  for (const auto& a : announcements) out.push_back(a.value("envelope_id", ""));
  return out;
}

// Runs one single-value query on a read-only handle; -1 means the query gave no row.
std::int64_t countRows(const RelayProcess& relay, const char* sql) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(relay.dbPath().c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
  std::int64_t n = -1;
  if (sqlite3_step(stmt) == SQLITE_ROW) n = sqlite3_column_int64(stmt, 0);
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return n;
}

// Both identities are created by the member initializers before the constructor logs them in.
struct Pair {
  Identity a = newIdentity();
  Identity b = newIdentity();
  explicit Pair(const RelayProcess& relay) {
    logIn(relay.port(), a);
    logIn(relay.port(), b);
  }
};

TEST(LiveChannel, CatchupNewAckAndRestart) {
  RelayProcess relay;
  Pair p(relay);
  std::vector<std::string> sent;
  for (int i = 0; i < 3; ++i) sent.push_back(postOk(relay, p.a, p.b, "hello " + std::to_string(i)));

  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), p.b.token), 101u);
  const auto catchup = readCatchup(ws);
  // Catch-up returns the three posts in the order they were made.
  ASSERT_EQ(ids(catchup), sent);  // oldest first
  const auto& first = catchup.front();
  EXPECT_EQ(first["sender_pubkey_hex"], p.a.pubkey);
  EXPECT_EQ(first["from"], p.a.pubkey);
  // a has no username yet, so the field is absent, and a plain post carries no sealed flag.
  EXPECT_FALSE(first.contains("from_username"));
  EXPECT_FALSE(first.contains("sealed"));
  EXPECT_EQ(first["ttl"], 3600);
  EXPECT_GT(first["expires_at"].get<std::int64_t>(), first["ts"].get<std::int64_t>());

  // A new envelope while connected arrives as "new"; the blob is the posted bytes.
  const auto fourth = postOk(relay, p.a, p.b, "while online");
  // nextOfType passes over frames of other types until a "new" one comes.
  const auto live = ws.nextOfType("new");
  ASSERT_TRUE(live);
  EXPECT_EQ((*live)["envelope"]["envelope_id"], fourth);
  const auto blob = httpGet(relay.port(), "/api/v1/messages/" + fourth, p.b.token);
  ASSERT_EQ(blob.status, 200u);
  // The blob endpoint returns the decoded bytes of the posted base64, not the base64 text.
  EXPECT_EQ(blob.body, "while online");
  EXPECT_EQ(blob.headers.at("content-type"), "application/octet-stream");

  // Ack the first two, then restart the relay: only the others come back.
  ws.ack(sent[0]);
  ws.ack(sent[1]);
  // Make sure the acks were processed before stopping: a later request on the same relay commits after them.
  for (int i = 0; i < 50 && countRows(relay, "SELECT COUNT(*) FROM queue") != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The poll above waits at most 50 × 50 ms; 2 queue rows are the 4 posted minus the 2 acked.
  ws.close();
  relay.restart();

  WsClient again;
  ASSERT_EQ(again.connect(relay.port(), p.b.token), 101u);
  // Only the unacked envelopes come back, still oldest first.
  EXPECT_EQ(ids(readCatchup(again)), (std::vector<std::string>{sent[2], fourth}));
  // An acked envelope's blob stays readable for its recipient until expiry, never for others.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + sent[0], p.b.token).status, 200u);
}

TEST(LiveChannel, EverySocketOfTheAccountGetsEveryFrameAndUsernameIsAnnounced) {
  RelayProcess relay;
  Pair p(relay);
  // Setting a username for a makes it appear as from_username on frames of a's later envelopes.
  ASSERT_EQ(httpJson(relay.port(), "POST", "/api/v1/users/me/username", {{"username", "alice_1"}}, p.a.token).status,
            200u);
  // Two sockets of the same account b; each must get its own copy of the frame.
  WsClient one, two;
  ASSERT_EQ(one.connect(relay.port(), p.b.token), 101u);
  ASSERT_EQ(two.connect(relay.port(), p.b.token), 101u);
  EXPECT_TRUE(readCatchup(one).empty());
  EXPECT_TRUE(readCatchup(two).empty());
  const auto id = postOk(relay, p.a, p.b, "to both");
  for (auto* ws : {&one, &two}) {
    const auto frame = ws->nextOfType("new");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["envelope"]["envelope_id"], id);
    EXPECT_EQ((*frame)["envelope"]["from_username"], "alice_1");
  }
}

TEST(LiveChannel, ExpiredEnvelopesAreSwept) {
  // Sweeps every second, so a 1 s ttl is gone well within the 3 s wait.
  RelayProcess relay({"--sweep-interval", "1"});
  Pair p(relay);
  const auto shortLived = postOk(relay, p.a, p.b, "short", 1);
  const auto longLived = postOk(relay, p.a, p.b, "long", 3600);
  std::this_thread::sleep_for(std::chrono::milliseconds(3000));
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), p.b.token), 101u);
  EXPECT_EQ(ids(readCatchup(ws)), std::vector<std::string>{longLived});
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + shortLived, p.b.token).status, 404u);
  // One row in each table shows the sweep removed both the envelope and its queue entry, not just
  // hid it.
  EXPECT_EQ(countRows(relay, "SELECT COUNT(*) FROM envelopes"), 1);
  EXPECT_EQ(countRows(relay, "SELECT COUNT(*) FROM queue"), 1);
}

TEST(LiveChannel, BlobOnlyForItsRecipient) {
  RelayProcess relay;
  Pair p(relay);
  auto stranger = newIdentity();
  logIn(relay.port(), stranger);
  const auto id = postOk(relay, p.a, p.b, "private");
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, p.b.token).status, 200u);
  // The sender gets the same 404 as a stranger or an unknown id, so the endpoint does not reveal
  // that the envelope exists.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, p.a.token).status, 404u);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, stranger.token).status, 404u);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + crypto::bytesToHex(crypto::randomBytes(16)), p.b.token).status,
            404u);
  // Without a token the answer is 401, not 404.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id).status, 401u);
}

TEST(LiveChannel, ReadReceiptsReachTheSenderLiveAndAfterReconnecting) {
  RelayProcess relay;
  Pair p(relay);
  auto stranger = newIdentity();
  logIn(relay.port(), stranger);
  const auto first = postOk(relay, p.a, p.b, "one");
  const auto second = postOk(relay, p.a, p.b, "two");

  // Sender online: the notice arrives at once.
  {
    WsClient sender;
    ASSERT_EQ(sender.connect(relay.port(), p.a.token), 101u);
    readCatchup(sender);
    // b reports reading first, naming a as its sender.
    const auto r = httpJson(relay.port(), "POST", "/api/v1/messages/read",
                            {{"reads", {{{"envelope_id", first}, {"sender_pubkey_hex", p.a.pubkey}}}}}, p.b.token);
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto frame = sender.nextOfType("read");
    ASSERT_TRUE(frame);
    EXPECT_EQ((*frame)["envelope_id"], first);
    EXPECT_EQ((*frame)["reader"], p.b.pubkey);
    // A direct envelope's receipt has no group_id.
    EXPECT_FALSE(frame->contains("group_id"));
  }
  // Someone who was not a recipient cannot produce a receipt.
  const auto forged = httpJson(relay.port(), "POST", "/api/v1/messages/read",
                               {{"reads", {{{"envelope_id", second}, {"sender_pubkey_hex", p.a.pubkey}}}}},
                               stranger.token);
  EXPECT_EQ(forged.status, 200u);
  // The forged receipt is not an error: the request succeeds and accepted counts 0 receipts.
  EXPECT_EQ(forged.json()["accepted"], 0);

  // Sender offline: the notice is kept and follows the catch-up.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the closed socket leave the hub
  // The sender's socket closed when its block ended, so this receipt must be kept as a notice;
  // accepted is 1.
  ASSERT_EQ(httpJson(relay.port(), "POST", "/api/v1/messages/read",
                     {{"reads", {{{"envelope_id", second}, {"sender_pubkey_hex", p.a.pubkey}}}}}, p.b.token)
                .json()["accepted"],
            1);
  relay.restart();  // kept notices survive a restart too
  WsClient sender;
  ASSERT_EQ(sender.connect(relay.port(), p.a.token), 101u);
  // The first frame must be the catch-up; the kept notice follows it.
  const auto firstFrame = sender.next();
  ASSERT_TRUE(firstFrame);
  EXPECT_EQ((*firstFrame)["type"], "catchup");
  const auto notice = sender.nextOfType("read");
  ASSERT_TRUE(notice);
  EXPECT_EQ((*notice)["envelope_id"], second);
  // Once delivered the notice is dropped (right after the write, so a connection racing it may
  // see it twice, which clients tolerate); a later connection does not get it again.
  for (int i = 0; i < 100 && countRows(relay, "SELECT COUNT(*) FROM notices") != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The poll above waits at most 100 × 20 ms for the notices table to empty before closing.
  sender.close();
  WsClient later;
  ASSERT_EQ(later.connect(relay.port(), p.a.token), 101u);
  readCatchup(later);
  // No read frame within 700 ms on a new connection shows the notice was delivered once and
  // removed.
  EXPECT_FALSE(later.nextOfType("read", std::chrono::milliseconds(700)));
}

TEST(LiveChannel, DeleteForRecipientNeedsTheSendersSignature) {
  RelayProcess relay;
  Pair p(relay);
  auto stranger = newIdentity();
  logIn(relay.port(), stranger);
  const auto id = postOk(relay, p.a, p.b, "regret");
  const auto path = "/api/v1/messages/" + id + "/delete-for-recipient";
  // The path always names id, while the signature covers the statement for envelopeId and ts, so
  // passing another id signs a statement that does not match the path.
  auto request = [&](const Identity& by, const crypto::Bytes& seed, const std::string& envelopeId) {
    const auto ts = now();
    const auto sig = crypto::sign(seed, crypto::utf8(crypto::dmDeleteStatement(envelopeId, ts)));
    return httpJson(relay.port(), "POST", path,
                    {{"recipient_pubkey_hex", p.b.pubkey}, {"signature_hex", sig}, {"ts", ts}}, by.token);
  };
  // Signed with the stranger's seed but sent by a: 403.
  EXPECT_EQ(request(p.a, stranger.seed, id).status, 403u);                   // signed by someone else
  EXPECT_EQ(request(p.a, p.a.seed, crypto::bytesToHex(crypto::randomBytes(16))).status, 403u);  // other statement
  // Sent by the stranger with its own valid signature: 404, since it is not the envelope's sender.
  EXPECT_EQ(request(stranger, stranger.seed, id).status, 404u);              // not the sender
  // None of the refused attempts removed the blob.
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, p.b.token).status, 200u);

  WsClient recipient;
  ASSERT_EQ(recipient.connect(relay.port(), p.b.token), 101u);
  EXPECT_EQ(ids(readCatchup(recipient)), std::vector<std::string>{id});
  const auto ok = request(p.a, p.a.seed, id);
  ASSERT_EQ(ok.status, 200u) << ok.body;
  // The recipient is online, so the deletion arrives as a live frame naming a as the deleter.
  const auto frame = recipient.nextOfType("deleted");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["envelope_id"], id);
  EXPECT_EQ((*frame)["by"], p.a.pubkey);
  EXPECT_EQ(httpGet(relay.port(), "/api/v1/messages/" + id, p.b.token).status, 404u);
  recipient.close();

  WsClient again;
  ASSERT_EQ(again.connect(relay.port(), p.b.token), 101u);
  // The deleted envelope is gone from catch-up after reconnecting.
  EXPECT_TRUE(readCatchup(again).empty());
}

TEST(LiveChannel, DeletionWhileRecipientOfflineIsKeptAsNotice) {
  RelayProcess relay;
  Pair p(relay);
  const auto id = postOk(relay, p.a, p.b, "gone soon");
  const auto ts = now();
  // a deletes while b has never connected, so b gets the notice only on its next connection.
  const auto sig = crypto::sign(p.a.seed, crypto::utf8(crypto::dmDeleteStatement(id, ts)));
  ASSERT_EQ(httpJson(relay.port(), "POST", "/api/v1/messages/" + id + "/delete-for-recipient",
                     {{"recipient_pubkey_hex", p.b.pubkey}, {"signature_hex", sig}, {"ts", ts}}, p.a.token)
                .status,
            200u);
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), p.b.token), 101u);
  // The deleted envelope is not in catch-up, yet the deleted frame still follows it.
  EXPECT_TRUE(readCatchup(ws).empty());
  const auto frame = ws.nextOfType("deleted");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["envelope_id"], id);
}

TEST(LiveChannel, PingPongAndUnknownFrames) {
  RelayProcess relay;
  Pair p(relay);
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), p.b.token), 101u);
  readCatchup(ws);
  // Each bad frame gets an error frame, and the socket stays open.
  ws.sendText("{not json");
  auto frame = ws.nextOfType("error");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["detail"], "bad_json");
  ws.send({{"type", "dance"}});
  frame = ws.nextOfType("error");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["detail"], "unknown_type");
  // An ack whose envelope_id is a number, not a string; any error frame passes.
  ws.send({{"type", "ack"}, {"envelope_id", 5}});
  EXPECT_TRUE(ws.nextOfType("error"));
  ws.send({{"type", "ping"}});
  EXPECT_TRUE(ws.nextOfType("pong"));
  // The socket still works after all of that.
  const auto id = postOk(relay, p.a, p.b, "still here");
  frame = ws.nextOfType("new");
  ASSERT_TRUE(frame);
  EXPECT_EQ((*frame)["envelope"]["envelope_id"], id);
}

TEST(LiveChannel, LargeCatchupComesInPagesOf500) {
  RelayProcess relay;
  Pair p(relay);
  // 1203 small envelopes, posted from a few threads.
  std::vector<std::thread> posters;
  std::atomic<int> okCount{0};
  // Three threads each post 401 envelopes, 1203 in all, so the pages must be 500, 500 and a short
  // 203.
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&] {
      for (int i = 0; i < 401; ++i)
        if (postEnvelope(relay.port(), p.a, p.b.pubkey, blobText("x")).status == 200) ++okCount;
    });
  for (auto& t : posters) t.join();
  ASSERT_EQ(okCount.load(), 1203);
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), p.b.token), 101u);
  std::vector<std::size_t> sizes;
  std::set<std::string> seen;
  // A full page means more follow; a short page, a frame of another type or 3 s of silence ends
  // the loop.
  while (auto frame = ws.next(std::chrono::milliseconds(3000))) {
    if ((*frame)["type"] != "catchup") break;
    sizes.push_back((*frame)["envelopes"].size());
    for (const auto& e : (*frame)["envelopes"]) seen.insert(e["envelope_id"].get<std::string>());
    if (sizes.back() < 500) break;
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{500, 500, 203}));
  EXPECT_EQ(seen.size(), 1203u);
}

}  // namespace
