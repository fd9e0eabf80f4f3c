/*
 * Tests secret-protected blobs. The current format begins with a format byte of 1. An earlier
 * format, rebuilt here by earlierBlob, is a salt, a nonce and the sealed data under a PBKDF2 key
 * with no format byte. decryptWithSecret opens both. isLegacyBlob reports a blob as earlier-format
 * only when it is long enough and does not begin with the current format byte. A wrong secret or a
 * changed byte always ends in the same authentication error.
 */
#include "crypto/internal.hpp"
#include "support.hpp"

namespace sivra::crypto {
namespace {

using testing::failureOf;

// An earlier-format blob (PBKDF2) as older clients wrote it.
std::string earlierBlob(const Bytes& plaintext, std::string_view secret, Bytes salt) {
  // 200000 iterations of PBKDF2 produce the 32-byte key; the salt is stored in the clear at the
  // front of the blob.
  const Bytes key = detail::pbkdf2Sha256(secret, salt, 200000, 32);
  const Bytes nonce = randomBytes(24);
  Bytes blob = salt;
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  const Bytes ciphertext = detail::aeadSeal(key, nonce.data(), plaintext.data(), plaintext.size());
  blob.insert(blob.end(), ciphertext.begin(), ciphertext.end());
  return bytesToBase64(blob);
}

TEST(SecretBlob, CurrentFormatRoundTripsAndRefusesAnotherSecret) {
  const Bytes seed = testing::filledSeed(0x5e);
  const std::string blob = encryptWithSecret(seed, "123456");
  const Bytes raw = base64ToBytes(blob);
  // One format byte, then 16 and 24 bytes ahead of the sealed 32-byte seed and its 16-byte tag.
  EXPECT_EQ(raw.size(), 1 + 16 + 24 + 32 + 16u);
  EXPECT_EQ(raw[0], 1);
  EXPECT_FALSE(isLegacyBlob(blob));
  EXPECT_EQ(decryptWithSecret(blob, "123456"), seed);
  // A wrong secret costs both derivations and ends in the authentication failure.
  EXPECT_EQ(failureOf([&] { decryptWithSecret(blob, "654321"); }), "authentication failed");
  // Flipping the last byte damages the tag, so opening must fail authentication, not return
  // altered bytes.
  EXPECT_EQ(failureOf([&] { decryptWithSecret(testing::flipByte(blob, raw.size() - 1), "123456"); }),
            "authentication failed");
}

TEST(SecretBlob, EarlierFormatStillOpensEvenWhenItsSaltStartsWithTheFormatByte) {
  Bytes salt = randomBytes(16);
  salt[0] = 2;
  const std::string plain = earlierBlob(utf8("words"), "пароль фраза", salt);
  EXPECT_TRUE(isLegacyBlob(plain));
  EXPECT_EQ(decryptWithSecret(plain, "пароль фраза"), utf8("words"));

  // A salt beginning with 1 makes an earlier blob look current; decryption must still find the
  // plaintext under the earlier key.
  salt[0] = 1;
  const std::string lookalike = earlierBlob(utf8("words"), "123456", salt);
  EXPECT_FALSE(isLegacyBlob(lookalike));
  EXPECT_EQ(decryptWithSecret(lookalike, "123456"), utf8("words"));
  EXPECT_EQ(failureOf([&] { decryptWithSecret(lookalike, "000000"); }), "authentication failed");
}

TEST(SecretBlob, LegacyDetection) {
  // Text that is not Base64 gives false instead of throwing.
  EXPECT_FALSE(isLegacyBlob("%%%"));
  EXPECT_FALSE(isLegacyBlob(bytesToBase64(Bytes(55, 2))));
  // 56 bytes is an earlier blob with empty plaintext: 16 salt, 24 nonce, 16 tag; one byte less is
  // too short to be one.
  EXPECT_TRUE(isLegacyBlob(bytesToBase64(Bytes(56, 2))));
  EXPECT_FALSE(isLegacyBlob(bytesToBase64(Bytes(56, 1))));
}

}  // namespace
}  // namespace sivra::crypto
