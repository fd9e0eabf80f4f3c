// Checks every file in conformance/vectors against this library. Sections are
// recognised by name, so a file made by either side is checked wherever its
// sections appear.
#include <filesystem>
#include <fstream>
#include <set>

#include "crypto/internal.hpp"
#include "support.hpp"

namespace sivra::crypto {
namespace {

namespace fs = std::filesystem;
using testing::failureOf;

// One parsed vector file. The name orders the files and labels failure traces.
struct VectorFile {
  std::string name;
  Json content;
};

const std::vector<VectorFile>& vectorFiles() {
  // Loaded once on first use and shared by every test. A malformed file makes Json::parse throw
  // inside whichever test calls first.
  static const std::vector<VectorFile> files = [] {
    std::vector<VectorFile> out;
    for (const auto& entry : fs::directory_iterator(SIVRA_VECTORS_DIR)) {
      if (entry.path().extension() != ".json") continue;
      std::ifstream in(entry.path());
      out.push_back({entry.path().filename().string(), Json::parse(in)});
    }
    // Directory iteration order is unspecified, so sorting by name keeps checks and traces in a
    // stable order.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return out;
  }();
  return files;
}

// Calls check(entry) for every entry of `section` in every vector file;
// returns how many entries there were.
template <typename Check>
int forEachEntry(const std::string& section, Check check) {
  // Callers assert the count is positive, so a misspelt or absent section fails instead of passing
  // with nothing checked.
  int count = 0;
  for (const auto& file : vectorFiles()) {
    const auto it = file.content.find(section);
    // Files without this section are skipped; sections may appear in any subset of files.
    if (it == file.content.end()) continue;
    int index = 0;
    for (const auto& entry : *it) {
      // The trace names file, section, index and the entry's optional note, which defaults to
      // empty.
      SCOPED_TRACE(file.name + " " + section + "[" + std::to_string(index++) + "] " + entry.value("note", ""));
      check(entry);
      ++count;
    }
  }
  return count;
}

// Throws when the field is absent or not valid hex, which fails the current entry.
Bytes hexField(const Json& entry, const char* name) { return hexToBytes(entry.at(name).get<std::string>()); }
std::string text(const Json& entry, const char* name) { return entry.at(name).get<std::string>(); }

// Sections this library checks, and the ones it has no counterpart for.
const std::set<std::string> kCheckedSections = {
    "ed25519",    "hkdf_sha256",       "xchacha20poly1305", "argon2id",        "pbkdf2_sha256",
    "identities", "shared_keys",       "invalid_peer_keys", "signed_statements", "canonical_json",
    "deep_canonical_json", "pairwise", "sealed",            "mail",            "keyed",
    "secret"};
const std::set<std::string> kNotApplicable = {"bip39_english"};  // the relay never handles recovery words
// Top-level names that describe a file and are never checked.
const std::set<std::string> kInformational = {"description", "generated_by", "note", "source"};

TEST(Vectors, EveryFileIsReadAndHasSectionsWeCheck) {
  ASSERT_FALSE(vectorFiles().empty()) << "no vector files in " << SIVRA_VECTORS_DIR;
  for (const auto& file : vectorFiles()) {
    int checked = 0;
    for (const auto& [section, value] : file.content.items()) {
      if (kCheckedSections.count(section)) ++checked;
      else if (!kNotApplicable.count(section) && !kInformational.count(section)) {
        std::cout << "[ note     ] " << file.name << ": section '" << section << "' is not checked here\n";
      }
    }
    // A file whose sections are all unknown or not applicable would otherwise be read without
    // testing anything.
    EXPECT_GT(checked, 0) << file.name << " has no section this suite knows";
  }
}

// --- published and independent-tool vectors ------------------------------------

TEST(Vectors, Ed25519) {
  EXPECT_GT(forEachEntry("ed25519", [](const Json& v) {
              const Bytes seed = hexField(v, "seed_hex");
              EXPECT_EQ(bytesToHex(publicKeyFromSeed(seed)), text(v, "pubkey_hex"));
              // sign returns hex, so it is compared with the expected signature text directly.
              EXPECT_EQ(sign(seed, hexField(v, "message_hex")), text(v, "signature_hex"));
              EXPECT_TRUE(verifySignature(hexField(v, "signature_hex"), hexField(v, "message_hex"),
                                          hexField(v, "pubkey_hex")));
            }),
            0);
}

TEST(Vectors, HkdfSha256) {
  EXPECT_GT(forEachEntry("hkdf_sha256", [](const Json& v) {
              const Bytes info = hexField(v, "info_hex");
              // The label parameter is text, so the info bytes are copied into a string byte for
              // byte.
              const std::string label(info.begin(), info.end());
              EXPECT_EQ(bytesToHex(hkdfSha256(hexField(v, "ikm_hex"), hexField(v, "salt_hex"), label,
                                              v.at("length").get<std::size_t>())),
                        text(v, "okm_hex"));
            }),
            0);
}

TEST(Vectors, XChaCha20Poly1305) {
  EXPECT_GT(forEachEntry("xchacha20poly1305", [](const Json& v) {
              const Bytes key = hexField(v, "key_hex");
              const Bytes nonce = hexField(v, "nonce_hex");
              const Bytes aad = hexField(v, "aad_hex");
              const Bytes plaintext = hexField(v, "plaintext_hex");
              const Bytes sealed = detail::aeadSeal(key, nonce.data(), plaintext.data(), plaintext.size(), aad);
              // aeadSeal returns the ciphertext with the tag appended, hence the concatenated
              // expectation; the sealed bytes are then opened back to the plaintext.
              EXPECT_EQ(bytesToHex(sealed), text(v, "ciphertext_hex") + text(v, "tag_hex"));
              EXPECT_EQ(detail::aeadOpen(key, nonce.data(), sealed.data(), sealed.size(), aad), plaintext);
            }),
            0);
}

TEST(Vectors, Argon2id) {
  EXPECT_GT(forEachEntry("argon2id", [](const Json& v) {
              ASSERT_EQ(v.at("version").get<int>(), 0x13);
              // An ASSERT here returns only from this lambda, so an unsupported entry stops its
              // own checks while the remaining entries still run.
              ASSERT_EQ(v.at("parallelism").get<int>(), 1) << "libsodium runs Argon2id with one lane only";
              const Bytes key = detail::argon2id(text(v, "password_utf8"), utf8(text(v, "salt_utf8")),
                                                 v.at("passes").get<unsigned>(), v.at("memory_kib").get<std::size_t>(),
                                                 v.at("length").get<std::size_t>());
              EXPECT_EQ(bytesToHex(key), text(v, "key_hex"));
            }),
            0);
}

TEST(Vectors, Pbkdf2Sha256) {
  EXPECT_GT(forEachEntry("pbkdf2_sha256", [](const Json& v) {
              const Bytes key = detail::pbkdf2Sha256(text(v, "password_utf8"), utf8(text(v, "salt_utf8")),
                                                     v.at("iterations").get<unsigned>(), v.at("length").get<std::size_t>());
              EXPECT_EQ(bytesToHex(key), text(v, "key_hex"));
            }),
            0);
}

// --- identities and keys ------------------------------------------------------------

TEST(Vectors, IdentitiesAndTheirDerivedKeys) {
  EXPECT_GT(forEachEntry("identities", [](const Json& v) {
              const Bytes seed = hexField(v, "seed_hex");
              EXPECT_EQ(bytesToHex(publicKeyFromSeed(seed)), text(v, "pubkey_hex"));
              EXPECT_EQ(bytesToHex(x25519SecretFromSeed(seed)), text(v, "x25519_secret_hex"));
              // The X25519 public key is converted from the listed Ed25519 key rather than the
              // computed one, so a wrong earlier step cannot hide this one.
              EXPECT_EQ(bytesToHex(x25519PublicFromEd25519(hexField(v, "pubkey_hex"))), text(v, "x25519_public_hex"));
              EXPECT_EQ(bytesToHex(deviceBackupKey(seed)), text(v, "device_backup_key_hex"));
              EXPECT_EQ(bytesToHex(mailBackupKey(seed)), text(v, "mail_backup_key_hex"));
            }),
            0);
}

TEST(Vectors, SharedKeys) {
  // Reads files directly rather than through forEachEntry, because each pair refers by name to
  // identities in the same file.
  for (const auto& file : vectorFiles()) {
    if (!file.content.contains("shared_keys")) continue;
    std::map<std::string, Json> byName;
    // A pair naming an identity not listed in the file makes byName.at throw, which fails the
    // test.
    for (const auto& identity : file.content.at("identities")) byName[text(identity, "name")] = identity;
    for (const auto& v : file.content.at("shared_keys")) {
      const Json& a = byName.at(text(v, "a"));
      const Json& b = byName.at(text(v, "b"));
      SCOPED_TRACE(text(v, "a") + "-" + text(v, "b"));
      const Bytes aSeed = hexField(a, "seed_hex");
      const Bytes bSeed = hexField(b, "seed_hex");
      const Bytes shared = detail::x25519(x25519SecretFromSeed(aSeed), hexField(b, "x25519_public_hex"), "x");
      EXPECT_EQ(bytesToHex(shared), text(v, "x25519_shared_hex"));
      // Either side, using its own seed and the other's public key, must derive the same key.
      EXPECT_EQ(bytesToHex(deriveSharedKey(aSeed, text(a, "pubkey_hex"), text(b, "pubkey_hex"))), text(v, "key_hex"));
      EXPECT_EQ(bytesToHex(deriveSharedKey(bSeed, text(b, "pubkey_hex"), text(a, "pubkey_hex"))), text(v, "key_hex"));
      // The key is HKDF over the raw shared secret with the vector's salt and the label
      // sivra-dm-v1, checked apart from deriveSharedKey.
      EXPECT_EQ(bytesToHex(hkdfSha256(shared, hexField(v, "salt_hex"), "sivra-dm-v1")), text(v, "key_hex"));
    }
  }
}

TEST(Vectors, InvalidPeerKeysAreRefused) {
  const Bytes seed = testing::filledSeed(4);
  const std::string mine = testing::pubkeyHexOf(seed);
  EXPECT_GT(forEachEntry("invalid_peer_keys", [&](const Json& v) {
              const std::string key = text(v, "pubkey_hex");
              // Every entry point that takes a peer key must refuse it before doing any work, each
              // with its own message.
              EXPECT_EQ(failureOf([&] { deriveSharedKey(seed, mine, key); }), "invalid peer key");
              EXPECT_EQ(failureOf([&] { encryptForPeer(seed, mine, key, "x"); }), "invalid peer key");
              EXPECT_EQ(failureOf([&] { sealedEncrypt(seed, mine, key, Json::object(), key, 1); }), "invalid peer key");
              // Mail sealing names the key a recipient key, so its message differs from the
              // pairwise calls.
              EXPECT_EQ(failureOf([&] { mailSeal(key, {{"kind", "email"}}); }), "invalid recipient key");
              EXPECT_FALSE(isValidPubkeyHex(key));
            }),
            0);
}

// --- statements and canonical JSON -------------------------------------------------

// The statement text our own builder writes for a vector, when there is one.
std::optional<std::string> builtStatement(const Json& v) {
  // Kinds with no builder return nullopt, leaving those entries checked only through the generic
  // writers.
  const std::string kind = text(v, "kind");
  const Json& f = v.at("fields");
  if (kind == "auth") return authStatement(text(f, "challenge"), text(f, "pubkey"), f.at("timestamp").get<std::int64_t>());
  if (kind == "envelope") {
    return envelopeStatement(text(f, "blob"), text(f, "from"), text(f, "to"), f.at("ts").get<std::int64_t>(),
                             f.at("ttl").get<std::int64_t>());
  }
  if (kind == "dm_delete") return dmDeleteStatement(text(f, "envelope_id"), f.at("ts").get<std::int64_t>());
  if (kind == "group_delete") {
    return groupDeleteStatement(text(f, "envelope_id"), text(f, "group_id"), f.at("ts").get<std::int64_t>());
  }
  if (kind == "group_gone") return groupGoneStatement(text(f, "group_id"), f.at("ts").get<std::int64_t>());
  return std::nullopt;
}

TEST(Vectors, SignedStatements) {
  EXPECT_GT(forEachEntry("signed_statements", [](const Json& v) {
              const Json& fields = v.at("fields");
              // The entry chooses the writer: flat statements use canonicalJson, all others
              // deepCanonicalJson.
              const std::string written = text(v, "form") == "flat" ? canonicalJson(fields) : deepCanonicalJson(fields);
              EXPECT_EQ(written, text(v, "text"));
              if (const auto built = builtStatement(v)) {
                EXPECT_EQ(*built, text(v, "text"));
              }
              const Bytes seed = hexField(v, "signer_seed_hex");
              EXPECT_EQ(bytesToHex(publicKeyFromSeed(seed)), text(v, "signer_pubkey_hex"));
              // Deterministic signing lets the library's signature match the vector's byte for
              // byte.
              EXPECT_EQ(sign(seed, utf8(text(v, "text"))), text(v, "signature_hex"));
              EXPECT_TRUE(verifySignature(hexField(v, "signature_hex"), utf8(text(v, "text")),
                                          hexField(v, "signer_pubkey_hex")));
              // Auth and envelope statements also have one-call signers, which must give the same
              // signature as signing the text.
              if (text(v, "kind") == "auth") {
                EXPECT_EQ(signAuthChallenge(seed, text(fields, "pubkey"), text(fields, "challenge"),
                                            fields.at("timestamp").get<std::int64_t>()),
                          text(v, "signature_hex"));
              }
              if (text(v, "kind") == "envelope") {
                EXPECT_EQ(signEnvelope(seed, text(fields, "from"), text(fields, "to"), fields.at("ts").get<std::int64_t>(),
                                       fields.at("ttl").get<std::int64_t>(), text(fields, "blob")),
                          text(v, "signature_hex"));
              }
            }),
            0);
}

TEST(Vectors, CanonicalJsonTexts) {
  const int flat = forEachEntry("canonical_json", [](const Json& v) { EXPECT_EQ(canonicalJson(v.at("input")), text(v, "text")); });
  const int deep = forEachEntry("deep_canonical_json",
                                [](const Json& v) { EXPECT_EQ(deepCanonicalJson(v.at("input")), text(v, "text")); });
  // Either section may be absent, as long as at least one entry was checked overall.
  EXPECT_GT(flat + deep, 0);
}

// --- blobs made by either implementation ---------------------------------------------

// Runs `open` and compares with the entry's expected result or error text.
template <typename Open, typename Compare>
void expectOutcome(const Json& v, Open open, Compare compare) {
  // An entry with an error field must fail with exactly that text; an open that succeeds yields
  // "<no failure>" and the comparison fails.
  if (v.contains("error")) {
    EXPECT_EQ(failureOf([&] { open(); }), text(v, "error"));
    return;
  }
  try {
    // Any exception on an expected success is reported as a failure instead of ending the test, so
    // later entries still run.
    compare(open());
  } catch (const std::exception& error) {
    ADD_FAILURE() << "failed to open: " << error.what();
  }
}

Bytes seedOf(const Json& party) { return hexField(party, "seed_hex"); }
std::string pubkeyOf(const Json& party) { return text(party, "pubkey_hex"); }

TEST(Vectors, PairwiseBlobsOpen) {
  EXPECT_GT(forEachEntry("pairwise", [](const Json& v) {
              const Json& sender = v.at("sender");
              const Json& recipient = v.at("recipient");
              expectOutcome(
                  v, [&] { return decryptFromPeer(seedOf(recipient), pubkeyOf(recipient), pubkeyOf(sender), text(v, "blob_b64")); },
                  [&](const std::string& plaintext) { EXPECT_EQ(plaintext, text(v, "plaintext")); });
            }),
            0);
}

TEST(Vectors, SealedBlobsOpenOrAreRefused) {
  EXPECT_GT(forEachEntry("sealed", [](const Json& v) {
              const Json& recipient = v.at("recipient");
              expectOutcome(
                  v, [&] { return sealedDecrypt(seedOf(recipient), pubkeyOf(recipient), text(v, "blob_b64"), text(v, "to")); },
                  [&](const SealedOpened& opened) {
                    const Json& expect = v.at("expect");
                    EXPECT_EQ(opened.senderPubkeyHex, text(expect, "sender_pubkey_hex"));
                    // ts and payload are compared as JSON values, so the number type and object
                    // layout must match the expectation.
                    EXPECT_EQ(opened.ts, expect.at("ts"));
                    EXPECT_EQ(opened.payload, expect.at("payload"));
                  });
            }),
            0);
}

TEST(Vectors, MailBlobsOpenOrAreRefused) {
  EXPECT_GT(forEachEntry("mail", [](const Json& v) {
              const Json& recipient = v.at("recipient");
              expectOutcome(
                  v, [&] { return mailOpen(seedOf(recipient), text(v, "blob_b64")); },
                  [&](const Json& payload) {
                    EXPECT_EQ(payload, v.at("expect"));
                    // The opened payload must equal both the structured expectation and the parsed
                    // payload text.
                    EXPECT_EQ(payload, Json::parse(text(v, "payload_text")));
                  });
            }),
            0);
}

TEST(Vectors, KeyedBlobsOpenOrAreRefused) {
  EXPECT_GT(forEachEntry("keyed", [](const Json& v) {
              expectOutcome(
                  v, [&] { return decryptWithKey(hexField(v, "key_hex"), text(v, "blob_b64")); },
                  [&](const Bytes& plaintext) { EXPECT_EQ(bytesToHex(plaintext), text(v, "plaintext_hex")); });
            }),
            0);
}

TEST(Vectors, SecretBlobsOpenOrAreRefused) {
  EXPECT_GT(forEachEntry("secret", [](const Json& v) {
              // Legacy detection is checked only when the entry states a format and is expected to
              // open.
              if (v.contains("format") && !v.contains("error")) {
                EXPECT_EQ(isLegacyBlob(text(v, "blob_b64")),
                          text(v, "format") == "earlier" && base64ToBytes(text(v, "blob_b64")).at(0) != 1);
              }
              expectOutcome(
                  v, [&] { return decryptWithSecret(text(v, "blob_b64"), text(v, "secret")); },
                  [&](const Bytes& plaintext) { EXPECT_EQ(bytesToHex(plaintext), text(v, "plaintext_hex")); });
            }),
            0);
}

}  // namespace
}  // namespace sivra::crypto
