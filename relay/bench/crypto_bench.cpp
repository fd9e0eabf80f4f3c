// Throughput of the per-message crypto operations and the cost of one PIN key
// derivation. Prints one JSON object per line:
//   {"bench":"crypto","name":"...","ops_per_s":N,"iterations":N}
//   {"bench":"crypto","name":"argon2id_derivation","ms":N,"iterations":N}
// Each measurement runs for about --seconds (default 0.5) of wall time.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>

#include "crypto/crypto.hpp"

namespace {

using namespace sivra::crypto;
using Clock = std::chrono::steady_clock;

// Iteration count and wall seconds of one measurement, which the report functions turn into a rate
// or a per-call time.
struct Measured {
  long iterations;
  double seconds;
};

// Runs `op` repeatedly for at least `budget` seconds (and at least `minimum` times).
Measured measure(const std::function<void()>& op, double budget, long minimum) {
  // The warm-up call is neither counted nor timed.
  op();  // warm-up
  long iterations = 0;
  const auto start = Clock::now();
  double elapsed = 0;
  // Stops only when both the time budget and the minimum count are met. With a budget of 0,
  // exactly `minimum` calls run.
  while (elapsed < budget || iterations < minimum) {
    op();
    ++iterations;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  return {iterations, elapsed};
}

void reportRate(const char* name, const Measured& m) {
  // The rate is truncated to a whole number: 5000 calls in 0.5 seconds prints 10000.
  std::cout << R"({"bench":"crypto","name":")" << name << R"(","ops_per_s":)"
            << static_cast<long>(m.iterations / m.seconds) << R"(,"iterations":)" << m.iterations << "}\n";
}

void reportMs(const char* name, const Measured& m) {
  // Milliseconds per call, truncated to one decimal. For example, 3 calls in 0.6 s give 0.2 s
  // each; 0.2 × 10000 = 2000, which prints as 200.
  std::cout << R"({"bench":"crypto","name":")" << name << R"(","ms":)"
            << static_cast<double>(static_cast<long>(m.seconds / m.iterations * 10000)) / 10 << R"(,"iterations":)"
            << m.iterations << "}\n";
}

}  // namespace

int main(int argc, char** argv) {
  double budget = 0.5;
  for (int i = 1; i < argc; ++i) {
    // Any other argument, or --seconds with no value after it, prints usage and exits with 2. atof
    // yields 0 for text that is not a number.
    if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc) {
      budget = std::atof(argv[++i]);
    } else {
      std::cerr << "usage: sivra_crypto_bench [--seconds S]\n";
      return 2;
    }
  }
  // init runs before every other crypto call below.
  init();
  // Fixed seeds give the same key pair on every run.
  const Bytes aliceSeed(32, 0xa1);
  const Bytes bobSeed(32, 0xb0);
  const std::string alice = bytesToHex(publicKeyFromSeed(aliceSeed));
  const std::string bob = bytesToHex(publicKeyFromSeed(bobSeed));
  const std::string kibibyte(1024, 'x');
  // Inputs are built once, outside the timed loops, so only the operations themselves are
  // measured.
  const Json payload = {{"kind", "text"}, {"text", kibibyte}};
  const Bytes statement = utf8(envelopeStatement("AAAA", alice, bob, 1765800000, 86400));
  const Bytes groupKey = generateSymmetricKey();

  reportRate("pairwise_encrypt_decrypt_1kib", measure([&] {
               const std::string blob = encryptForPeer(aliceSeed, alice, bob, kibibyte);
               // Each round trip is checked, and the program aborts on a mismatch so a broken
               // operation cannot report a rate.
               if (decryptFromPeer(bobSeed, bob, alice, blob).size() != kibibyte.size()) std::abort();
             }, budget, 10));
  reportRate("sealed_encrypt_decrypt_1kib", measure([&] {
               const SealedResult sealed = sealedEncrypt(aliceSeed, alice, bob, payload, bob, 1765800000);
               if (sealedDecrypt(bobSeed, bob, sealed.blobB64, bob).senderPubkeyHex != alice) std::abort();
             }, budget, 10));
  reportRate("sign_verify", measure([&] {
               const std::string sig = sign(aliceSeed, statement);
               if (!verifySignature(hexToBytes(sig), statement, publicKeyFromSeed(aliceSeed))) std::abort();
             }, budget, 10));
  reportRate("keyed_encrypt_decrypt_1kib", measure([&] {
               const std::string blob = encryptStringWithKey(groupKey, kibibyte);
               if (decryptStringWithKey(groupKey, blob).size() != kibibyte.size()) std::abort();
             }, budget, 10));
  // Only encryption with a secret is timed, with no matching decryption, and its result is
  // discarded.
  reportMs("argon2id_derivation", measure([&] {
             const std::string blob = encryptWithSecret(aliceSeed, "123456");
             (void)blob;
           }, budget, 3));
  return 0;
}
