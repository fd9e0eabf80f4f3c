/*
 * Tests Ed25519 identities built from a 32-byte seed and their conversion to X25519 keys. Signing
 * is checked to be deterministic and bound to the exact statement text. Bad signature or key
 * lengths make verification return false rather than throw. Converted keys must agree in both
 * directions of a key exchange, and bytes that are not a usable curve point are refused. The
 * X25519 secret must come out clamped.
 */
#include "crypto/internal.hpp"
#include "support.hpp"

namespace sivra::crypto {
namespace {

using testing::failureOf;
using testing::filledSeed;
using testing::pubkeyHexOf;

TEST(Identity, AllZeroSeedGivesThePublishedKey) {
  EXPECT_EQ(pubkeyHexOf(filledSeed(0)), "3b6a27bcceb6a42d62a3a8d02a6f0d73653215771de243a63ac048a18b59da29");
}

TEST(Signatures, AreDeterministicAndVerify) {
  const Bytes seed = filledSeed(7);
  const std::string pubkey = pubkeyHexOf(seed);
  const std::string first = signAuthChallenge(seed, pubkey, "00ff", 1700000000);
  // 128 hex characters are the 64-byte signature.
  EXPECT_EQ(first.size(), 128u);
  EXPECT_EQ(first, signAuthChallenge(seed, pubkey, "00ff", 1700000000));
  EXPECT_TRUE(verifySignature(hexToBytes(first), utf8(authStatement("00ff", pubkey, 1700000000)),
                              publicKeyFromSeed(seed)));
  // Changing the timestamp by one changes the signed text, so the same signature must no longer
  // verify.
  EXPECT_FALSE(verifySignature(hexToBytes(first), utf8(authStatement("00ff", pubkey, 1700000001)),
                               publicKeyFromSeed(seed)));
  // A 63-byte signature or a 31-byte key makes verification answer false instead of throwing.
  EXPECT_FALSE(verifySignature(Bytes(63), utf8("x"), publicKeyFromSeed(seed)));
  EXPECT_FALSE(verifySignature(Bytes(64), utf8("x"), Bytes(31)));

  // signEnvelope takes its arguments in a different order from envelopeStatement, with the blob
  // last, but must sign the same text.
  const std::string envelope = signEnvelope(seed, pubkey, "ab", 10, 20, "AAAA");
  EXPECT_TRUE(verifySignature(hexToBytes(envelope), utf8(envelopeStatement("AAAA", pubkey, "ab", 10, 20)),
                              publicKeyFromSeed(seed)));
  // Signing, unlike verifying, throws on a seed of the wrong length.
  EXPECT_EQ(failureOf([] { sign(Bytes(31), utf8("x")); }), "seed must be 32 bytes");
}

TEST(KeyConversion, BothSidesAgree) {
  const Bytes a = filledSeed(1);
  const Bytes b = filledSeed(2);
  // Each side combines its own converted secret with the other's converted public key; both must
  // reach the same shared value.
  const Bytes ab = detail::x25519(x25519SecretFromSeed(a), x25519PublicFromEd25519(publicKeyFromSeed(b)), "x");
  const Bytes ba = detail::x25519(x25519SecretFromSeed(b), x25519PublicFromEd25519(publicKeyFromSeed(a)), "x");
  EXPECT_EQ(ab, ba);
  // The converted secret's own X25519 public key is the converted Ed25519 key.
  const Bytes basePoint = [] {
    Bytes p(32, 0);
    // X25519 base point u = 9.
    p[0] = 9;
    return p;
  }();
  EXPECT_EQ(detail::x25519(x25519SecretFromSeed(a), basePoint, "x"), x25519PublicFromEd25519(publicKeyFromSeed(a)));
}

TEST(KeyConversion, RefusesBytesThatAreNotAKey) {
  Bytes notOnCurve(32, 0);
  notOnCurve[0] = 2;  // y = 2 has no x on the curve
  Bytes smallOrder(32, 0);
  smallOrder[0] = 1;  // the neutral point
  // Two off-curve or low-order points plus a short key and an empty key all give the same message,
  // so callers cannot tell the causes apart.
  for (const Bytes& key : {notOnCurve, smallOrder, Bytes(31, 1), Bytes{}}) {
    EXPECT_EQ(failureOf([&] { x25519PublicFromEd25519(key); }), "invalid public key");
  }
  EXPECT_FALSE(isValidPubkeyHex(bytesToHex(notOnCurve)));
  EXPECT_FALSE(isValidPubkeyHex(bytesToHex(smallOrder)));
  const std::string good = pubkeyHexOf(filledSeed(3));
  EXPECT_TRUE(isValidPubkeyHex(good));
  std::string upper = good;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The hex check accepts lowercase only, so an uppercase copy of a valid key is refused.
  EXPECT_FALSE(isValidPubkeyHex(upper));
  EXPECT_FALSE(isValidPubkeyHex(good.substr(2)));
}

TEST(KeyConversion, SecretIsTheClampedSeedHash) {
  const Bytes secret = x25519SecretFromSeed(filledSeed(9));
  ASSERT_EQ(secret.size(), 32u);
  // Clamping clears the low three bits of the first byte, clears the top bit of the last byte and
  // sets the bit below it.
  EXPECT_EQ(secret[0] & 7, 0);
  EXPECT_EQ(secret[31] & 0xc0, 0x40);
}

}  // namespace
}  // namespace sivra::crypto
