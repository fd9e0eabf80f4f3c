// Nothing acknowledged as stored is lost: the relay is killed with SIGKILL
// while clients keep posting, and after a restart every envelope whose POST
// got 200 is delivered.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "client.hpp"
#include "relay_process.hpp"

using namespace sivra::testing;
namespace crypto = sivra::crypto;

// The test fails only for ids that got a 200 and were never delivered; delivered ids that never
// got an acknowledgement are allowed, since a post can be stored while its reply is lost in the
// kill.
TEST(Durability, EveryAcknowledgedPostSurvivesSigkill) {
  RelayProcess relay;
  auto recipient = newIdentity();
  logIn(relay.port(), recipient);
  constexpr int kSenders = 8;
  std::vector<Identity> senders(kSenders);
  for (auto& s : senders) {
    s = newIdentity();
    logIn(relay.port(), s);
  }

  // The mutex guards acknowledged, which every sender thread writes and the main thread reads
  // while it waits; stop is atomic because the main thread sets it while the senders poll it.
  std::mutex mutex;
  std::set<std::string> acknowledged;
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  const auto port = relay.port();
  for (int t = 0; t < kSenders; ++t) {
    // Only t is copied; everything else is shared by reference, and port is read once so the
    // threads never call into relay.
    threads.emplace_back([&, t] {
      for (int i = 0; !stop; ++i) {
        try {
          const auto r = postEnvelope(port, senders[t], recipient.pubkey,
                                      crypto::bytesToBase64(crypto::utf8("m" + std::to_string(i))));
          // A post that got any other status was not acknowledged, so the relay owes nothing for
          // it.
          if (r.status != 200) continue;
          std::lock_guard lock(mutex);
          acknowledged.insert(r.json()["envelope_id"].get<std::string>());
        } catch (const std::exception&) {
          // Once the relay dies, the next post throws and the thread ends even before stop is set.
          return;  // the relay is gone
        }
      }
    });
  }
  // Kill once a good stream of posts is flowing.
  for (int i = 0; i < 400; ++i) {
    {
      std::lock_guard lock(mutex);
      if (acknowledged.size() >= 400) break;
    }
    // The loop waits at most 400 rounds of 25 ms, about 10 s, and then kills whether or not 400
    // acknowledgements arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // Killing before setting stop keeps posts in flight at the moment the process dies.
  relay.kill();
  stop = true;
  for (auto& t : threads) t.join();
  // Fewer than 50 acknowledgements would make the check below too weak to mean much.
  ASSERT_GE(acknowledged.size(), 50u);

  relay.start();
  WsClient ws;
  ASSERT_EQ(ws.connect(relay.port(), recipient.token), 101u);
  std::set<std::string> delivered;
  // A full page of 500 means more catch-up pages follow; a short page, a frame of another type or
  // 3 s of silence ends the loop.
  while (auto frame = ws.next(std::chrono::milliseconds(3000))) {
    if ((*frame)["type"] != "catchup") break;
    for (const auto& e : (*frame)["envelopes"]) delivered.insert(e["envelope_id"].get<std::string>());
    if ((*frame)["envelopes"].size() < 500) break;
  }
  std::size_t missing = 0;
  for (const auto& id : acknowledged) missing += delivered.count(id) == 0;
  EXPECT_EQ(missing, 0u) << "of " << acknowledged.size() << " acknowledged";
}
