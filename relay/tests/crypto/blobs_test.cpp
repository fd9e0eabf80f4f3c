/*
 * Tests the crypto library's blob formats: pairwise blobs between two identities, sealed blobs
 * that hide and then prove the sender, mail blobs sealed to a recipient key, and blobs under a
 * symmetric key. Three fixed identities come from the Parties fixture. sealInner builds sealed
 * blobs by hand, so the parser can be fed inner records the library would not write. Each failure
 * is checked by the exact text failureOf reports, across round trips, tampering, malformed input
 * and random input.
 */
#include <cctype>
#include "crypto/internal.hpp"
#include "support.hpp"

namespace sivra::crypto {
namespace {

using testing::failureOf;
using testing::filledSeed;
using testing::flipByte;
using testing::pubkeyHexOf;

// Every test gets the same three seeds, so keys repeat from run to run; eve is the party expected
// to be unable to open the others' blobs.
struct Parties : ::testing::Test {
  Bytes aliceSeed = filledSeed(0xa1);
  Bytes bobSeed = filledSeed(0xb0);
  Bytes eveSeed = filledSeed(0xee);
  std::string alice = pubkeyHexOf(aliceSeed);
  std::string bob = pubkeyHexOf(bobSeed);
  std::string eve = pubkeyHexOf(eveSeed);
};

// A sealed blob to `recipientHex` around an inner text of our choosing, for
// records the library itself would never write.
std::string sealInner(const std::string& recipientHex, const std::string& innerText) {
  // The layout built here is: ephemeral public key, then a 24-byte random nonce, then the AEAD
  // output over the inner text.
  auto [esk, epk] = detail::ephemeralKeyPair();
  const Bytes shared = detail::x25519(esk, x25519PublicFromEd25519(hexToBytes(recipientHex)), "x");
  // The key depends on the X25519 secret with the recipient's key converted from Ed25519, on epk
  // and on a fixed label.
  const Bytes key = hkdfSha256(shared, epk, "sivra-sealed-v1");
  const Bytes nonce = randomBytes(24);
  Bytes blob = epk;
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  const Bytes ciphertext = detail::aeadSeal(key, nonce.data(), reinterpret_cast<const std::uint8_t*>(innerText.data()),
                                            innerText.size());
  blob.insert(blob.end(), ciphertext.begin(), ciphertext.end());
  return bytesToBase64(blob);
}

TEST_F(Parties, PairwiseKeyIsSymmetricAndHexCaseDoesNotMatter) {
  EXPECT_EQ(deriveSharedKey(aliceSeed, alice, bob), deriveSharedKey(bobSeed, bob, alice));
  std::string bobUpper = bob;
  for (auto& c : bobUpper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Upper-casing bob's hex gives the same key, so hex case does not enter the derivation.
  EXPECT_EQ(deriveSharedKey(aliceSeed, alice, bobUpper), deriveSharedKey(aliceSeed, alice, bob));
  EXPECT_NE(deriveSharedKey(aliceSeed, alice, bob), deriveSharedKey(aliceSeed, alice, eve));
}

TEST_F(Parties, PairwiseBlobRoundTrips) {
  const std::string empty = encryptForPeer(aliceSeed, alice, bob, "");
  // Even empty text gives 56 Base64 characters, i.e. 40 bytes, the shortest pairwise blob; a
  // 39-byte blob is refused below as too short.
  EXPECT_EQ(empty.size(), 56u);
  EXPECT_EQ(decryptFromPeer(bobSeed, bob, alice, empty), "");
  const std::string text = "Привіт 🔥 \"quoted\"";
  const std::string blob = encryptForPeer(aliceSeed, alice, bob, text);
  EXPECT_EQ(decryptFromPeer(bobSeed, bob, alice, blob), text);
  // Two encryptions of the same text differ, so each blob carries fresh randomness.
  EXPECT_NE(blob, encryptForPeer(aliceSeed, alice, bob, text));
  // eve cannot open a blob from alice to bob, even when naming alice as the peer.
  EXPECT_EQ(failureOf([&] { decryptFromPeer(eveSeed, eve, alice, blob); }), "authentication failed");
}

TEST_F(Parties, SealedBlobRoundTripsAndCarriesTheSender) {
  const Json payload = Json::parse(R"({"kind":"text","text":"é","n":[1,2.5,null]})");
  const SealedResult sealed = sealedEncrypt(aliceSeed, alice, bob, payload, bob, 1700000000);
  // The delete key is 32 bytes in hex, and deleteKeyHashHex is the hex SHA-256 of those bytes, not
  // of the hex text.
  EXPECT_EQ(bytesToHex(sha256(hexToBytes(sealed.deleteKeyHex))), sealed.deleteKeyHashHex);
  EXPECT_EQ(sealed.deleteKeyHex.size(), 64u);

  // The recipient's seed alone recovers the sender, the timestamp and the payload.
  const SealedOpened opened = sealedDecrypt(bobSeed, bob, sealed.blobB64, bob);
  EXPECT_EQ(opened.senderPubkeyHex, alice);
  EXPECT_EQ(opened.ts, 1700000000);
  EXPECT_EQ(opened.payload, payload);

  // A fresh ephemeral key every time.
  const Bytes first = base64ToBytes(sealed.blobB64);
  const Bytes second = base64ToBytes(sealedEncrypt(aliceSeed, alice, bob, payload, bob, 1700000000).blobB64);
  // The first 32 bytes are the ephemeral public key, so two seals of the same input must differ
  // there.
  EXPECT_NE(Bytes(first.begin(), first.begin() + 32), Bytes(second.begin(), second.begin() + 32));
}

TEST_F(Parties, SealedSenderIsReportedInLowercaseWhateverCaseItWasWrittenIn) {
  std::string shouting = alice;
  for (char& c : shouting) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The sender is passed upper-cased, yet the opened sender is alice's lowercase hex.
  const SealedResult sealed = sealedEncrypt(aliceSeed, shouting, bob, Json::object(), bob, 1);
  EXPECT_EQ(sealedDecrypt(bobSeed, bob, sealed.blobB64, bob).senderPubkeyHex, alice);
}

TEST_F(Parties, SealedBlobSignedForSomeoneElseIsRefused) {
  // Alice signs for Eve but the blob reaches Bob: Bob checks against his own key.
  const SealedResult sealed = sealedEncrypt(aliceSeed, alice, bob, Json::object(), eve, 1);
  EXPECT_EQ(failureOf([&] { sealedDecrypt(bobSeed, bob, sealed.blobB64, bob); }), "sealed signature invalid");
}

TEST_F(Parties, SealedEarlierFormatIsAcceptedOnlyWithoutVersion) {
  const Json payload = {{"kind", "text"}, {"text", "old"}};
  // The earlier inner record: its signature covers canonical JSON of to, ts and payload, and the
  // record has no v field.
  Json statement = {{"to", bob}, {"ts", 42}, {"payload", payload}};
  const std::string sig = sign(aliceSeed, utf8(deepCanonicalJson(statement)));
  Json inner = {{"sender", alice}, {"sig", sig}, {"ts", 42}, {"payload", payload}};

  // Without v, this hand-signed statement verifies and yields alice and the payload.
  const SealedOpened opened = sealedDecrypt(bobSeed, bob, sealInner(bob, deepCanonicalJson(inner)), bob);
  EXPECT_EQ(opened.senderPubkeyHex, alice);
  EXPECT_EQ(opened.payload, payload);

  inner["v"] = 2;
  // Any v, even 2, switches the earlier format off, so the same signature no longer verifies.
  EXPECT_EQ(failureOf([&] { sealedDecrypt(bobSeed, bob, sealInner(bob, deepCanonicalJson(inner)), bob); }),
            "sealed signature invalid");
  inner["v"] = nullptr;  // present, even though null
  EXPECT_EQ(failureOf([&] { sealedDecrypt(bobSeed, bob, sealInner(bob, deepCanonicalJson(inner)), bob); }),
            "sealed signature invalid");
}

TEST_F(Parties, SealedNullPayloadIsAccepted) {
  // A null payload is a valid value to seal, not a missing one.
  const SealedResult sealed = sealedEncrypt(aliceSeed, alice, bob, nullptr, bob, 5);
  const SealedOpened opened = sealedDecrypt(bobSeed, bob, sealed.blobB64, bob);
  EXPECT_TRUE(opened.payload.is_null());
}

TEST_F(Parties, MailBlobRoundTripsAndRefusesOtherPayloads) {
  const Json payload = {{"kind", "email"}, {"subject", "Тема"}, {"from", "a@b.c"}};
  const std::string blob = mailSeal(bob, payload);
  EXPECT_EQ(mailOpen(bobSeed, blob), payload);
  // alice's seed cannot open a blob sealed to bob's key.
  EXPECT_EQ(failureOf([&] { mailOpen(aliceSeed, blob); }), "authentication failed");

  const std::string exact = R"({"kind":"email","z":1,"a":2})";
  // mailSealText seals the text as given; the opened payload comes back re-serialized with its
  // keys in sorted order.
  EXPECT_EQ(mailOpen(bobSeed, mailSealText(bob, exact)).dump(), R"({"a":2,"kind":"email","z":1})");

  // Only an object whose kind is the string email passes. A wrong kind, a kind inside an array, an
  // array, null, non-JSON and a bare string all fail the same way.
  for (const char* text : {R"({"kind":"text"})", R"({"kind":["email"]})", "[1]", "null", "not json", "\"email\""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(failureOf([&] { mailOpen(bobSeed, mailSealText(bob, text)); }), "not an email payload");
  }
}

TEST(KeyedBlob, RoundTripsAndChecksTheKey) {
  const Bytes key = generateSymmetricKey();
  // Empty input round-trips and gives 40 bytes, the same minimum as pairwise blobs.
  EXPECT_EQ(decryptWithKey(key, encryptWithKey(key, {})), Bytes{});
  EXPECT_EQ(decryptStringWithKey(key, encryptStringWithKey(key, "група")), "група");
  EXPECT_EQ(base64ToBytes(encryptWithKey(key, {})).size(), 40u);
  // Keys of 16 and of 33 bytes are refused on both sides; only 32 bytes is accepted.
  EXPECT_EQ(failureOf([] { encryptWithKey(Bytes(16), utf8("x")); }), "key must be 32 bytes");
  EXPECT_EQ(failureOf([] { decryptWithKey(Bytes(33), "AAAA"); }), "key must be 32 bytes");

  const Bytes mine = deviceBackupKey(filledSeed(1));
  const Bytes theirs = deviceBackupKey(filledSeed(2));
  // The device and mail backup keys from one seed differ, and a device key from another seed
  // cannot open the blob.
  EXPECT_NE(mine, mailBackupKey(filledSeed(1)));
  const std::string blob = encryptStringWithKey(mine, "backup");
  EXPECT_EQ(failureOf([&] { decryptStringWithKey(theirs, blob); }), "authentication failed");
}

TEST_F(Parties, ChangingAnySingleByteOfAnyBlobMakesItFail) {
  const Bytes key = generateSymmetricKey();
  // Each entry pairs one valid blob with a call that opens it.
  const std::pair<std::string, std::function<void(const std::string&)>> kinds[] = {
      {encryptForPeer(aliceSeed, alice, bob, "hello"), [&](const std::string& b) { decryptFromPeer(bobSeed, bob, alice, b); }},
      {sealedEncrypt(aliceSeed, alice, bob, "hi", bob, 1).blobB64, [&](const std::string& b) { sealedDecrypt(bobSeed, bob, b, bob); }},
      {mailSeal(bob, {{"kind", "email"}}), [&](const std::string& b) { mailOpen(bobSeed, b); }},
      {encryptWithKey(key, utf8("hello")), [&](const std::string& b) { decryptWithKey(key, b); }},
  };
  for (const auto& [blob, open] : kinds) {
    const std::size_t length = base64ToBytes(blob).size();
    open(blob);  // the untouched blob opens
    for (std::size_t i = 0; i < length; ++i) {
      SCOPED_TRACE(i);
      // Every byte position, ephemeral key and nonce included, must give the same authentication
      // failure, never a parse or length error.
      const std::string failure = failureOf([&] { open(flipByte(blob, i)); });
      EXPECT_EQ(failure, "authentication failed");
    }
  }
}

struct MalformedCase {
  const char* name;
  std::function<void()> action;
  const char* failure;
};

TEST_F(Parties, MalformedInputFailsWithItsText) {
  const std::string shortPairwise = bytesToBase64(Bytes(39));
  const std::string shortEphemeral = bytesToBase64(Bytes(71));
  // 32 bytes that the cases below use as a peer key that is not a valid point.
  Bytes notOnCurve(32, 0);
  notOnCurve[0] = 2;
  const std::string badPoint = bytesToHex(notOnCurve);
  const auto sealedAround = [&](const std::string& inner) { return sealInner(bob, inner); };
  // 128 hex characters, the length of a 64-byte signature, but not a real one. It passes the shape
  // checks, so each case fails on the field it leaves out or spoils.
  const std::string sig = std::string(128, 'a');

  // Each case names the input, the call and the exact failure text it must raise.
  const MalformedCase cases[] = {
      {"pairwise blob of 39 bytes", [&] { decryptFromPeer(bobSeed, bob, alice, shortPairwise); }, "blob too short"},
      {"pairwise blob not Base64", [&] { decryptFromPeer(bobSeed, bob, alice, "%%%%"); }, "invalid base64"},
      {"pairwise blob of zero bytes", [&] { decryptFromPeer(bobSeed, bob, alice, ""); }, "blob too short"},
      {"pairwise peer key not a point", [&] { encryptForPeer(aliceSeed, alice, badPoint, "x"); }, "invalid peer key"},
      {"pairwise peer key odd hex", [&] { encryptForPeer(aliceSeed, alice, "abc", "x"); }, "invalid peer key"},
      {"pairwise peer key not hex", [&] { deriveSharedKey(aliceSeed, alice, std::string(64, 'z')); }, "invalid peer key"},
      {"pairwise own key odd hex", [&] { deriveSharedKey(aliceSeed, "abc", bob); }, "hex must be even-length string"},
      {"sealed blob of 71 bytes", [&] { sealedDecrypt(bobSeed, bob, shortEphemeral, bob); }, "sealed blob too short"},
      {"sealed blob not Base64", [&] { sealedDecrypt(bobSeed, bob, "Zm9vY", bob); }, "invalid base64"},
      {"sealed blob of zero bytes with zero epk", [&] { sealedDecrypt(bobSeed, bob, bytesToBase64(Bytes(72)), bob); }, "authentication failed"},
      {"sealed to a non-point", [&] { sealedEncrypt(aliceSeed, alice, badPoint, nullptr, bob, 1); }, "invalid peer key"},
      {"sealed inner not JSON", [&] { sealedDecrypt(bobSeed, bob, sealedAround("{oops"), bob); }, "sealed inner malformed"},
      {"sealed inner an array", [&] { sealedDecrypt(bobSeed, bob, sealedAround("[]"), bob); }, "sealed inner malformed"},
      {"sealed inner null", [&] { sealedDecrypt(bobSeed, bob, sealedAround("null"), bob); }, "sealed inner malformed"},
      {"sealed inner without sender",
       [&] { sealedDecrypt(bobSeed, bob, sealedAround(R"({"payload":1,"sig":")" + sig + R"(","ts":1})"), bob); },
       "sealed inner malformed"},
      {"sealed inner with empty sig",
       [&] { sealedDecrypt(bobSeed, bob, sealedAround(R"({"payload":1,"sender":")" + alice + R"(","sig":"","ts":1})"), bob); },
       "sealed inner malformed"},
      {"sealed inner with numeric sender",
       [&] { sealedDecrypt(bobSeed, bob, sealedAround(R"({"payload":1,"sender":5,"sig":")" + sig + R"(","ts":1})"), bob); },
       "sealed inner malformed"},
      {"sealed inner without payload",
       [&] { sealedDecrypt(bobSeed, bob, sealedAround(R"({"sender":")" + alice + R"(","sig":")" + sig + R"(","ts":1})"), bob); },
       "sealed inner malformed"},
      {"sealed inner without ts",
       [&] { sealedDecrypt(bobSeed, bob, sealedAround(R"({"payload":1,"sender":")" + alice + R"(","sig":")" + sig + R"("})"), bob); },
       "sealed inner malformed"},
      {"sealed inner with non-hex sig",
       [&] { sealedDecrypt(bobSeed, bob, sealedAround(R"({"payload":1,"sender":")" + alice + R"(","sig":"zz","ts":1})"), bob); },
       "sealed signature invalid"},
      {"sealed inner with a non-point sender",
       [&] { sealedDecrypt(bobSeed, bob, sealedAround(R"({"payload":1,"sender":")" + badPoint + R"(","sig":")" + sig + R"(","ts":1})"), bob); },
       "sealed signature invalid"},
      {"sealed inner nested too deeply",
       [&] {
         // 5000 nested arrays must be refused as malformed inner text rather than as any other
         // failure.
         const std::string deep = std::string(5000, '[') + std::string(5000, ']');
         sealedDecrypt(bobSeed, bob, sealedAround(R"({"payload":)" + deep + R"(,"sender":")" + alice + R"(","sig":")" + sig + R"(","ts":1})"), bob);
       },
       "sealed inner malformed"},
      {"mail blob of 71 bytes", [&] { mailOpen(bobSeed, shortEphemeral); }, "mail blob too short"},
      {"mail to a non-point", [&] { mailSeal(badPoint, {{"kind", "email"}}); }, "invalid recipient key"},
      {"mail to odd hex", [&] { mailSeal("abc", {{"kind", "email"}}); }, "invalid recipient key"},
      {"keyed blob of 39 bytes", [&] { decryptWithKey(Bytes(32), shortPairwise); }, "blob too short"},
      {"keyed blob not Base64", [&] { decryptWithKey(Bytes(32), "A"); }, "invalid base64"},
      {"secret blob of 55 bytes", [&] { decryptWithSecret(bytesToBase64(Bytes(55)), "123456"); }, "blob too short"},
      {"secret blob not Base64", [&] { decryptWithSecret("#", "123456"); }, "invalid base64"},
      {"converting the zero key", [&] { x25519PublicFromEd25519(Bytes(32)); }, "invalid public key"},
  };
  // The texts are compared exactly, so a check that fires earlier than intended shows up as a
  // different message.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failureOf(c.action), c.failure);
  }
}

TEST_F(Parties, RandomInputOnlyEverFailsWithCryptoError) {
  const Bytes key = generateSymmetricKey();
  // The characters random inner text is drawn from, so that it often looks partly like JSON.
  const std::string jsonish = "{}[]\",:0123456789.eE+-truefalsnl\\u";
  for (int round = 0; round < 300; ++round) {
    // Lengths cycle through 0 to 149 bytes.
    const std::size_t length = round % 150;
    std::string blob = bytesToBase64(randomBytes(length));
    if (round % 3 == 0) {
      // Random text around JSON's punctuation, sealed properly so it reaches the parser.
      std::string inner;
      for (std::uint8_t b : randomBytes(length)) inner.push_back(jsonish[b % jsonish.size()]);
      blob = sealInner(bob, inner);
    }
    // Rounds divisible by 15 are both sealed and then spoiled with '*'.
    if (round % 5 == 0) blob += "*";  // not Base64
    SCOPED_TRACE(blob);
    // Each round feeds the same blob to all five openers, isLegacyBlob included.
    for (const auto& action : std::initializer_list<std::function<void()>>{
             [&] { decryptFromPeer(bobSeed, bob, alice, blob); },
             [&] { sealedDecrypt(bobSeed, bob, blob, bob); },
             [&] { mailOpen(bobSeed, blob); },
             [&] { decryptWithKey(key, blob); },
             [&] { isLegacyBlob(blob); },
         }) {
      // Failures are allowed here; none may report a text that starts with the marker failureOf
      // uses for anything that is not a CryptoError.
      EXPECT_EQ(failureOf(action).rfind("<not a CryptoError", 0), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace sivra::crypto
