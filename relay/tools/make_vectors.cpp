// Writes conformance/vectors/cpp-made.json: blobs made by this library, with
// the keys to open them and the expected results, for the client's tests.
//
//   sivra_make_vectors PATH
//
// The output differs on every run (random nonces, ephemeral keys and salts).
#include <fstream>
#include <iostream>

#include "crypto/internal.hpp"

namespace {

using namespace sivra::crypto;
using Ordered = nlohmann::ordered_json;

// A test party: a fixed seed and the hex of its public key.
struct Party {
  Bytes seed;
  std::string pubkeyHex;
};

Party partyFrom(std::uint8_t first) {
  Bytes seed(32);
  // Seed bytes count up from first, e.g. partyFrom(0x20) gives 0x20, 0x21, … 0x3f, so the keys are
  // the same on every run while the blobs change.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(first + i);
  return {seed, bytesToHex(publicKeyFromSeed(seed))};
}

// The seed is written out with the pubkey so another implementation can rebuild the same party.
Ordered partyJson(const Party& party) {
  return Ordered{{"seed_hex", bytesToHex(party.seed)}, {"pubkey_hex", party.pubkeyHex}};
}

std::string flipLastByte(const std::string& blobB64) {
  Bytes blob = base64ToBytes(blobB64);
  // XOR with 0x01 keeps the blob decodable but makes its authentication fail.
  blob.back() ^= 0x01;
  return bytesToBase64(blob);
}

// Copies the bytes unchanged into a std::string, to pass to nonceAndCiphertext.
std::string textOf(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// nonce || AEAD(key, nonce, plaintext)
Bytes nonceAndCiphertext(const Bytes& key, std::string_view plaintext) {
  // Layout: a 24-byte random nonce, then the AEAD output under that nonce.
  Bytes out = randomBytes(24);
  const Bytes ciphertext =
      detail::aeadSeal(key, out.data(), reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size());
  out.insert(out.end(), ciphertext.begin(), ciphertext.end());
  return out;
}

// A sealed blob around an inner text of our choosing (for records the library
// never writes itself). `sign` gets the hex of the epk and returns the inner text.
template <typename MakeInner>
std::string sealedAround(const Party& recipient, MakeInner makeInner) {
  // The blob layout is built by hand: epk, then nonce and ciphertext. The key is X25519 between
  // the ephemeral secret and the recipient's Ed25519 public key converted to X25519, passed
  // through HKDF-SHA256 with the epk and the label. makeInner receives the epk as hex so an inner
  // record can sign over it.
  auto [esk, epk] = detail::ephemeralKeyPair();
  const Bytes shared = detail::x25519(esk, x25519PublicFromEd25519(publicKeyFromSeed(recipient.seed)), "x");
  const Bytes key = hkdfSha256(shared, epk, "sivra-sealed-v1");
  Bytes blob = epk;
  const Bytes rest = nonceAndCiphertext(key, makeInner(bytesToHex(epk)));
  blob.insert(blob.end(), rest.begin(), rest.end());
  return bytesToBase64(blob);
}

std::string earlierSecretBlob(const Bytes& plaintext, std::string_view secret, std::uint8_t firstSaltByte) {
  // Layout: 16-byte salt, nonce, ciphertext; only the first salt byte is set by the caller, the
  // other 15 are random.
  Bytes salt = randomBytes(16);
  salt[0] = firstSaltByte;
  // The key is PBKDF2-SHA256 of the secret with 200000 iterations and 32 output bytes.
  const Bytes key = detail::pbkdf2Sha256(secret, salt, 200000, 32);
  Bytes blob = salt;
  const Bytes rest = nonceAndCiphertext(key, textOf(plaintext));
  blob.insert(blob.end(), rest.begin(), rest.end());
  return bytesToBase64(blob);
}

Ordered pairwiseSection(const Party& alice, const Party& bob) {
  Ordered out = Ordered::array();
  const auto add = [&](const Party& from, const Party& to, const std::string& plaintext) {
    out.push_back({{"sender", partyJson(from)},
                   {"recipient", partyJson(to)},
                   {"blob_b64", encryptForPeer(from.seed, from.pubkeyHex, to.pubkeyHex, plaintext)},
                   {"plaintext", plaintext}});
  };
  // Three round trips, one with an empty text and one of 1024 bytes from bob to alice, then two
  // blobs the reader must refuse with the stated error.
  add(alice, bob, "");
  add(alice, bob, "Привіт, світе! 🔥 \"quoted\" back\\slash\ttab\nline");
  add(bob, alice, std::string(1024, 'x'));
  const std::string good = encryptForPeer(alice.seed, alice.pubkeyHex, bob.pubkeyHex, "tampered");
  // A real blob with its last byte changed must fail authentication, not parsing.
  out.push_back({{"note", "last byte changed"}, {"sender", partyJson(alice)}, {"recipient", partyJson(bob)},
                 {"blob_b64", flipLastByte(good)}, {"error", errors::kAuthFailure}});
  out.push_back({{"note", "39 bytes"}, {"sender", partyJson(alice)}, {"recipient", partyJson(bob)},
                 {"blob_b64", bytesToBase64(randomBytes(39))}, {"error", errors::kBlobTooShort}});
  return out;
}

Ordered sealedSection(const Party& alice, const Party& bob, const Party& carol) {
  Ordered out = Ordered::array();
  // A fixed ts keeps the expected ts in every case equal to the one that was signed.
  const std::int64_t ts = 1765800000;
  // Non-ASCII names whose UTF-16 order differs from their UTF-8 byte order,
  // and numbers that JavaScript writes in exponent form.
  const Json payload = Json::parse(R"({
    "kind": "text", "text": "Привіт 🔥 \"q\" \\ \u0001 \u2028 end", "reply_to": null,
    "n": -42, "half": 2.5, "big": 1e21, "tiny": 1e-7, "whole": 3.0,
    "\uff21": "fullwidth A", "\ud835\udcb3": "math X", "é": [3, {"b": 1, "a": [] }, false]
  })");
  // opened adds a case with the sender, ts and payload the reader must return; refused adds one
  // with only the expected error. Both cases are opened by bob with to = bob.
  const auto opened = [&](const std::string& note, const std::string& blob, const Json& expectPayload) {
    out.push_back({{"note", note}, {"recipient", partyJson(bob)}, {"to", bob.pubkeyHex}, {"blob_b64", blob},
                   {"expect", {{"sender_pubkey_hex", alice.pubkeyHex}, {"ts", ts}, {"payload", expectPayload}}}});
  };
  const auto refused = [&](const std::string& note, const std::string& blob, const char* error) {
    out.push_back({{"note", note}, {"recipient", partyJson(bob)}, {"to", bob.pubkeyHex}, {"blob_b64", blob},
                   {"error", error}});
  };

  opened("current form (v = 2), names sorted by UTF-16 code units, exponent numbers",
         sealedEncrypt(alice.seed, alice.pubkeyHex, bob.pubkeyHex, payload, bob.pubkeyHex, ts).blobB64, payload);
  opened("current form, payload null",
         sealedEncrypt(alice.seed, alice.pubkeyHex, bob.pubkeyHex, nullptr, bob.pubkeyHex, ts).blobB64, nullptr);

  // Earlier form built by hand: the signature covers only to, ts and payload, with no epk, and the
  // inner record has no v.
  const Json earlierStatement = {{"to", bob.pubkeyHex}, {"ts", ts}, {"payload", payload}};
  const std::string earlierSig = sign(alice.seed, utf8(deepCanonicalJson(earlierStatement)));
  Json earlierInner = {{"sender", alice.pubkeyHex}, {"sig", earlierSig}, {"ts", ts}, {"payload", payload}};
  opened("earlier form: no v, signature over to, ts, payload",
         sealedAround(bob, [&](const std::string&) { return deepCanonicalJson(earlierInner); }), payload);

  // Sealed to bob's key but signed with to = carol, so decryption works and only the signature
  // check fails.
  refused("signed for carol, opened by bob with to = bob",
          sealedEncrypt(alice.seed, alice.pubkeyHex, bob.pubkeyHex, payload, carol.pubkeyHex, ts).blobB64,
          errors::kSealedBadSignature);
  // The earlier inner record plus v = 2. As currentInner shows, the current statement also covers
  // epk, so the earlier signature must not pass under it.
  Json withVersion = earlierInner;
  withVersion["v"] = 2;
  refused("earlier signature but v present",
          sealedAround(bob, [&](const std::string&) { return deepCanonicalJson(withVersion); }),
          errors::kSealedBadSignature);
  // A valid current inner record with payload "x"; the next three cases each remove or empty one
  // field and expect kSealedMalformed.
  const auto currentInner = [&](const std::string& epkHex) {
    const Json statement = {{"epk", epkHex}, {"to", bob.pubkeyHex}, {"ts", ts}, {"payload", "x"}};
    return Json{{"sender", alice.pubkeyHex}, {"sig", sign(alice.seed, utf8(deepCanonicalJson(statement)))},
                {"ts", ts}, {"payload", "x"}, {"v", 2}};
  };
  refused("inner record without sender", sealedAround(bob, [&](const std::string& epkHex) {
            Json inner = currentInner(epkHex);
            inner.erase("sender");
            return deepCanonicalJson(inner);
          }),
          errors::kSealedMalformed);
  refused("inner record with an empty sig", sealedAround(bob, [&](const std::string& epkHex) {
            Json inner = currentInner(epkHex);
            inner["sig"] = "";
            return deepCanonicalJson(inner);
          }),
          errors::kSealedMalformed);
  refused("inner record without payload", sealedAround(bob, [&](const std::string& epkHex) {
            Json inner = currentInner(epkHex);
            inner.erase("payload");
            return deepCanonicalJson(inner);
          }),
          errors::kSealedMalformed);
  // Truncated JSON: the blob decrypts but the inner text does not parse.
  refused("inner text is not JSON", sealedAround(bob, [](const std::string&) { return std::string("{\"sender\":"); }),
          errors::kSealedMalformed);
  // Carol seals to alice, so bob derives a different key and decryption fails authentication.
  refused("sealed to alice, opened by bob",
          sealedEncrypt(carol.seed, carol.pubkeyHex, alice.pubkeyHex, payload, bob.pubkeyHex, ts).blobB64,
          errors::kAuthFailure);
  refused("last byte changed",
          flipLastByte(sealedEncrypt(alice.seed, alice.pubkeyHex, bob.pubkeyHex, payload, bob.pubkeyHex, ts).blobB64),
          errors::kAuthFailure);
  // 71 random bytes, expected to fail with kSealedTooShort.
  refused("71 bytes", bytesToBase64(randomBytes(71)), errors::kSealedTooShort);
  return out;
}

Ordered mailSection(const Party& bob) {
  Ordered out = Ordered::array();
  // Kept as exact text so the reader can compare the opened bytes with payload_text, not only the
  // parsed value.
  const std::string exact =
      R"({"kind":"email","from":"someone@example.org","subject":"Тема","body":"Line 1\nLine 2 é","attachments":[]})";
  out.push_back({{"note", "e-mail payload, text as the relay's mail gateway writes it"},
                 {"recipient", partyJson(bob)},
                 {"blob_b64", mailSealText(bob.pubkeyHex, exact)},
                 {"payload_text", exact},
                 {"expect", Json::parse(exact)}});
  const Json built = {{"kind", "email"}, {"to", "x@y.z"}, {"size", 12}};
  // For a JSON value, the expected text is deepCanonicalJson of that value.
  out.push_back({{"note", "e-mail payload sealed from a JSON value"},
                 {"recipient", partyJson(bob)},
                 {"blob_b64", mailSeal(bob.pubkeyHex, built)},
                 {"payload_text", deepCanonicalJson(built)},
                 {"expect", built}});
  // A correctly sealed text whose kind is text, so only the e-mail check rejects it.
  out.push_back({{"note", "kind is not email"},
                 {"recipient", partyJson(bob)},
                 {"blob_b64", mailSealText(bob.pubkeyHex, R"({"kind":"text","body":"x"})")},
                 {"error", errors::kNotEmail}});
  out.push_back({{"note", "last byte changed"},
                 {"recipient", partyJson(bob)},
                 {"blob_b64", flipLastByte(mailSealText(bob.pubkeyHex, exact))},
                 {"error", errors::kAuthFailure}});
  out.push_back({{"note", "71 bytes"},
                 {"recipient", partyJson(bob)},
                 {"blob_b64", bytesToBase64(randomBytes(71))},
                 {"error", errors::kMailTooShort}});
  return out;
}

Ordered keyedSection(const Party& alice) {
  Ordered out = Ordered::array();
  Bytes key(32);
  // Fixed key bytes 0x80, 0x81, … 0x9f.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(0x80 + i);
  const auto add = [&](const Bytes& k, const Bytes& plaintext) {
    out.push_back({{"key_hex", bytesToHex(k)}, {"blob_b64", encryptWithKey(k, plaintext)},
                   {"plaintext_hex", bytesToHex(plaintext)}});
  };
  // Cases: empty plaintext, UTF-8 text, and keys from deviceBackupKey and mailBackupKey. Plaintext
  // is written as hex so random binary data fits.
  add(key, {});
  add(key, utf8("Назва групи"));
  add(deviceBackupKey(alice.seed), utf8(R"({"version":1})"));
  add(mailBackupKey(alice.seed), randomBytes(300));
  // Encrypted under the fixed key but listed with the device backup key, so opening must fail
  // authentication.
  out.push_back({{"note", "another key"}, {"key_hex", bytesToHex(deviceBackupKey(alice.seed))},
                 {"blob_b64", encryptWithKey(key, utf8("x"))}, {"error", errors::kAuthFailure}});
  out.push_back({{"note", "39 bytes"}, {"key_hex", bytesToHex(key)}, {"blob_b64", bytesToBase64(randomBytes(39))},
                 {"error", errors::kBlobTooShort}});
  return out;
}

Ordered secretSection(const Party& alice) {
  Ordered out = Ordered::array();
  const Bytes words = utf8("abandon amount liar amount expire adjust cage candy arch gather drum bullet");
  const auto add = [&](const char* format, const char* note, const std::string& secret, const std::string& blob,
                       const Bytes& plaintext) {
    out.push_back({{"note", note}, {"format", format}, {"secret", secret}, {"blob_b64", blob},
                   {"plaintext_hex", bytesToHex(plaintext)}});
  };
  // The format field tells the reader which layout to expect: current blobs come from
  // encryptWithSecret, earlier ones from earlierSecretBlob.
  add("current", "seed under a PIN", "123456", encryptWithSecret(alice.seed, "123456"), alice.seed);
  add("current", "words under a passphrase", "пароль фраза", encryptWithSecret(words, "пароль фраза"), words);
  add("current", "empty plaintext", "000000", encryptWithSecret({}, "000000"), {});
  // Earlier-format blobs are made with a first salt byte of 0x42 and then of 1, both expected to
  // open.
  add("earlier", "earlier format", "123456", earlierSecretBlob(alice.seed, "123456", 0x42), alice.seed);
  add("earlier", "first salt byte is 1", "654321", earlierSecretBlob(alice.seed, "654321", 1), alice.seed);
  // Encrypted with 123456 but listed with 111111.
  out.push_back({{"note", "wrong secret"}, {"format", "current"}, {"secret", "111111"},
                 {"blob_b64", encryptWithSecret(alice.seed, "123456")}, {"error", errors::kAuthFailure}});
  // 55 random bytes with no format field, expected to fail with kBlobTooShort.
  out.push_back({{"note", "55 bytes"}, {"secret", "123456"}, {"blob_b64", bytesToBase64(randomBytes(55))},
                 {"error", errors::kBlobTooShort}});
  return out;
}

}  // namespace

// Returns 2 on bad usage, 1 when writing fails and 0 otherwise.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: sivra_make_vectors OUTPUT.json\n";
    return 2;
  }
  // init() runs before any key or blob is made.
  init();
  const Party alice = partyFrom(0x00);
  const Party bob = partyFrom(0x20);
  const Party carol = partyFrom(0x40);

  // ordered_json keeps keys in insertion order, so the file lists sections and fields in the order
  // built here.
  Ordered out;
  out["description"] =
      "Blobs made by the C++ library (libsodium); every implementation must open them (or fail with error). "
      "Same schema as ts-made.json.";
  out["generated_by"] = "relay/tools/make_vectors.cpp (target sivra_make_vectors)";
  out["pairwise"] = pairwiseSection(alice, bob);
  out["sealed"] = sealedSection(alice, bob, carol);
  out["mail"] = mailSection(bob);
  out["keyed"] = keyedSection(alice);
  out["secret"] = secretSection(alice);

  std::ofstream file(argv[1]);
  file << out.dump(2) << "\n";
  // Checked after writing: a file that failed to open leaves the stream in a failed state too, so
  // this one test covers both failures.
  if (!file) {
    std::cerr << "cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
