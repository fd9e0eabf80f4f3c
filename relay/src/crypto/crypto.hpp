// Sivra's blob and statement formats, byte-compatible with the TypeScript client.
//
// Every operation is pure and thread-safe once init() has run. Failures throw
// sivra::crypto::CryptoError carrying the same English text the client uses
// ("blob too short", "sealed signature invalid", ...), so tests on both sides can
// compare messages. Callers that handle untrusted input use the try* forms or catch.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace sivra::crypto {

using Bytes = std::vector<std::uint8_t>;
using Json = nlohmann::json;

struct CryptoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The failure texts, shared with the TypeScript client.
namespace errors {
inline constexpr const char* kHexOddLength = "hex must be even-length string";
inline constexpr const char* kHexBadDigit = "hex contains a non-hex character";
inline constexpr const char* kBadBase64 = "invalid base64";
inline constexpr const char* kBlobTooShort = "blob too short";
inline constexpr const char* kSealedTooShort = "sealed blob too short";
inline constexpr const char* kSealedMalformed = "sealed inner malformed";
inline constexpr const char* kSealedBadSignature = "sealed signature invalid";
inline constexpr const char* kMailTooShort = "mail blob too short";
inline constexpr const char* kNotEmail = "not an email payload";
inline constexpr const char* kKeyLength = "key must be 32 bytes";
inline constexpr const char* kSeedLength = "seed must be 32 bytes";
inline constexpr const char* kInvalidPublicKey = "invalid public key";   // not an Ed25519 point
inline constexpr const char* kInvalidPeerKey = "invalid peer key";
inline constexpr const char* kInvalidRecipientKey = "invalid recipient key";
// The AEAD refused the blob: wrong key, wrong nonce or altered bytes.
inline constexpr const char* kAuthFailure = "authentication failed";
inline constexpr const char* kNoRandom = "secure random source unavailable";
inline constexpr const char* kKdfFailed = "key derivation failed";
inline constexpr const char* kTooDeep = "json nested too deeply";
}  // namespace errors

// Initialises libsodium; operations also do this lazily, so calling it at
// start-up only moves the one-time cost (and any failure) there.
void init();

// --- encodings -------------------------------------------------------------
std::string bytesToHex(const Bytes& bytes);
Bytes hexToBytes(std::string_view hex);                       // "hex must be even-length string"
std::optional<Bytes> tryHexToBytes(std::string_view hex);     // nullopt on odd length or non-hex digit
std::string bytesToBase64(const Bytes& bytes);
Bytes base64ToBytes(std::string_view b64);                    // standard alphabet, padding optional
std::optional<Bytes> tryBase64ToBytes(std::string_view b64);
Bytes utf8(std::string_view text);
std::string utf8Decode(const Bytes& bytes);                   // invalid sequences become U+FFFD

Bytes randomBytes(std::size_t n = 32);
Bytes sha256(const Bytes& data);
Bytes hmacSha256(const Bytes& key, const Bytes& data);
Bytes hkdfSha256(const Bytes& ikm, const Bytes& salt, std::string_view label, std::size_t length = 32);
bool constantTimeEqual(const Bytes& a, const Bytes& b);

// --- canonical JSON ----------------------------------------------------------
// Flat form: top-level keys sorted, values written as-is (strings, integers, null).
std::string canonicalJson(const Json& flatObject);
// Deep form: keys sorted at every depth (sealed-sender inner records).
std::string deepCanonicalJson(const Json& value);

// --- identity and signatures -------------------------------------------------
Bytes publicKeyFromSeed(const Bytes& seed);                   // 32-byte Ed25519 public key
std::string sign(const Bytes& seed, const Bytes& message);    // 128 lowercase hex
bool verifySignature(const Bytes& signature, const Bytes& message, const Bytes& publicKey);
// True for exactly 64 lowercase hex characters that decode to a valid Ed25519 point.
bool isValidPubkeyHex(std::string_view hex);

std::string signAuthChallenge(const Bytes& seed, std::string_view pubkeyHex,
                              std::string_view challengeHex, std::int64_t timestamp);
std::string signEnvelope(const Bytes& seed, std::string_view fromHex, std::string_view toHex,
                         std::int64_t ts, std::int64_t ttl, std::string_view blobB64);
// Canonical texts of the signed statements (what the relay verifies).
std::string authStatement(std::string_view challengeHex, std::string_view pubkeyHex, std::int64_t timestamp);
std::string envelopeStatement(std::string_view blobB64, std::string_view fromHex, std::string_view toHex,
                              std::int64_t ts, std::int64_t ttl);
std::string dmDeleteStatement(std::string_view envelopeId, std::int64_t ts);
std::string groupDeleteStatement(std::string_view envelopeId, std::string_view groupId, std::int64_t ts);
std::string groupGoneStatement(std::string_view groupId, std::int64_t ts);

Bytes x25519SecretFromSeed(const Bytes& seed);
Bytes x25519PublicFromEd25519(const Bytes& edPublicKey);      // throws on a non-point

// --- blobs -------------------------------------------------------------------
Bytes deriveSharedKey(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex);
std::string encryptForPeer(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex,
                           std::string_view plaintext);
std::string decryptFromPeer(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex,
                            std::string_view blobB64);

struct SealedResult {
  std::string blobB64;
  std::string deleteKeyHex;
  std::string deleteKeyHashHex;
};
struct SealedOpened {
  std::string senderPubkeyHex;
  Json ts;
  Json payload;
};
SealedResult sealedEncrypt(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex,
                           const Json& payload, std::string_view to, std::int64_t ts);
// `to` is the opener's own public key hex: a record signed for anyone else is
// refused. Records without "v" may carry the earlier signature (no epk).
SealedOpened sealedDecrypt(const Bytes& seed, std::string_view myPubkeyHex, std::string_view blobB64,
                           std::string_view to);

// Json keeps no member order, so the payload is written in the deep canonical form.
std::string mailSeal(std::string_view recipientPubkeyHex, const Json& payload);
// The relay seals payloads it serialised itself; this overload keeps their exact text.
std::string mailSealText(std::string_view recipientPubkeyHex, std::string_view payloadJsonText);
Json mailOpen(const Bytes& seed, std::string_view blobB64);

Bytes deviceBackupKey(const Bytes& seed);
Bytes mailBackupKey(const Bytes& seed);
std::string encryptWithKey(const Bytes& key, const Bytes& plaintext);
Bytes decryptWithKey(const Bytes& key, std::string_view blobB64);
std::string encryptStringWithKey(const Bytes& key, std::string_view plaintext);
std::string decryptStringWithKey(const Bytes& key, std::string_view blobB64);
Bytes generateSymmetricKey();

// --- secret blobs (PIN and passphrase) ----------------------------------------
std::string encryptWithSecret(const Bytes& plaintext, std::string_view secret);   // Argon2id format
// Opens either format: the current one (format byte 1, Argon2id) first, then the
// earlier PBKDF2 one.
Bytes decryptWithSecret(std::string_view blobB64, std::string_view secret);
// True when the blob decodes, is at least 56 bytes long and does not start
// with the format byte 1.
bool isLegacyBlob(std::string_view blobB64);

}  // namespace sivra::crypto
