// The pairwise, sealed, mail and keyed blobs.
#include "crypto/internal.hpp"

namespace sivra::crypto {
namespace {

using detail::kKeyBytes;
using detail::kNonceBytes;
using detail::kTagBytes;

// Size of the ephemeral X25519 public key at the front of sealed and mail blobs.
constexpr std::size_t kEpkBytes = 32;
// Pairwise and keyed blobs are nonce || ciphertext; sealed and mail blobs are epk || nonce ||
// ciphertext. These minimums are the headers plus an empty ciphertext and are checked before any
// key work.
constexpr std::size_t kNonceBlobMin = kNonceBytes + kTagBytes;             // pairwise and keyed: 40
constexpr std::size_t kEphemeralBlobMin = kEpkBytes + kNonceBytes + kTagBytes;  // sealed and mail: 72

// Distinct HKDF labels keep pairwise, sealed and mail keys apart even from the same X25519 value,
// so a blob of one kind cannot be opened as another.
constexpr std::string_view kPairwiseLabel = "sivra-dm-v1";
constexpr std::string_view kSealedLabel = "sivra-sealed-v1";
constexpr std::string_view kMailLabel = "sivra-mail-v1";

void append(Bytes& out, const Bytes& part) { out.insert(out.end(), part.begin(), part.end()); }

// ASCII-only lowering, used so the pairwise key order ignores hex case.
std::string lowercase(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// nonce || AEAD(key, nonce, plaintext)
Bytes sealWithNonce(const Bytes& key, const std::uint8_t* plaintext, std::size_t length) {
  // Every blob gets a fresh random nonce. It is both the blob's first bytes and the nonce handed
  // to aeadSeal, so the opener reads it back from the same place.
  Bytes blob = randomBytes(kNonceBytes);
  append(blob, detail::aeadSeal(key, blob.data(), plaintext, length));
  return blob;
}

// Opens nonce || ciphertext starting at offset; the caller has checked the length.
Bytes openWithNonce(const Bytes& key, const Bytes& blob, std::size_t offset) {
  // offset is 0 for pairwise and keyed blobs and kEpkBytes for sealed and mail blobs. Everything
  // after the nonce, tag included, goes to aeadOpen.
  return detail::aeadOpen(key, blob.data() + offset, blob.data() + offset + kNonceBytes,
                          blob.size() - offset - kNonceBytes);
}

// The X25519 form of a public key given as hex; `failure` for anything that
// is not hex of an Ed25519 point.
Bytes convertedKey(std::string_view pubkeyHex, const char* failure) {
  // Malformed hex and a point that does not convert both raise the caller's own error code, so
  // each caller reports one error for a bad key.
  const auto edKey = tryHexToBytes(pubkeyHex);
  if (!edKey) throw CryptoError(failure);
  try {
    return x25519PublicFromEd25519(*edKey);
  } catch (const CryptoError&) {
    throw CryptoError(failure);
  }
}

// Sender side of the sealed and mail blobs: a one-time key pair and the key
// agreed with the recipient's converted public key. Returns {key, epk}.
std::pair<Bytes, Bytes> ephemeralKeyTo(std::string_view recipientPubkeyHex, std::string_view label,
                                       const char* failure) {
  const Bytes recipient = convertedKey(recipientPubkeyHex, failure);
  // The epk doubles as the HKDF salt, so the recipient can derive the same key from the blob's
  // first bytes alone.
  auto [secret, epk] = detail::ephemeralKeyPair();
  Bytes shared = detail::x25519(secret, recipient, failure);
  Bytes key = hkdfSha256(shared, epk, label);
  detail::wipe(secret);
  detail::wipe(shared);
  return {std::move(key), std::move(epk)};
}

// Recipient side: the key for the epk at the start of a blob.
Bytes ephemeralKeyFrom(const Bytes& seed, const Bytes& blob, std::string_view label) {
  // Callers have already checked that the blob is at least kEphemeralBlobMin long, so these bytes
  // exist.
  const Bytes epk(blob.begin(), blob.begin() + kEpkBytes);
  Bytes secret = x25519SecretFromSeed(seed);
  // A low-order epk can only come from a forged blob: report it like any
  // other blob that does not open.
  Bytes shared = detail::x25519(secret, epk, errors::kAuthFailure);
  Bytes key = hkdfSha256(shared, epk, label);
  detail::wipe(secret);
  detail::wipe(shared);
  return key;
}

// Parses decrypted JSON text; nullopt when it is not JSON.
std::optional<Json> parseJson(const Bytes& plaintext) {
  // The text goes through utf8Decode first; the non-throwing parse turns non-JSON into a discarded
  // value.
  Json value = Json::parse(utf8Decode(plaintext), nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

// A JavaScript falsy check for the inner record's required strings.
bool isPresentText(const Json& record, const char* name) {
  const auto it = record.find(name);
  // Missing, non-string and empty values all count as absent.
  return it != record.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

bool verifyHex(const std::string& signatureHex, const std::string& statement, const std::string& publicKeyHex) {
  const auto signature = tryHexToBytes(signatureHex);
  const auto publicKey = tryHexToBytes(publicKeyHex);
  // Malformed hex in the signature or the key gives false rather than an exception, so a bad
  // sender reads as a bad signature.
  return signature && publicKey && verifySignature(*signature, utf8(statement), *publicKey);
}

void requireKey(const Bytes& key) {
  if (key.size() != kKeyBytes) throw CryptoError(errors::kKeyLength);
}

// Opens an epk | nonce | ciphertext blob addressed to the seed's key; the derived
// key is wiped whether or not the ciphertext authenticates.
Bytes openEphemeralBlob(const Bytes& seed, const Bytes& blob, std::string_view label) {
  Bytes key = ephemeralKeyFrom(seed, blob, label);
  try {
    Bytes plaintext = openWithNonce(key, blob, kEpkBytes);
    detail::wipe(key);
    return plaintext;
  } catch (...) {
    detail::wipe(key);
    throw;
  }
}

}  // namespace

// --- pairwise ------------------------------------------------------------------

Bytes deriveSharedKey(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex) {
  const Bytes peerX25519 = convertedKey(peerPubkeyHex, errors::kInvalidPeerKey);
  Bytes secret = x25519SecretFromSeed(seed);
  Bytes shared = detail::x25519(secret, peerX25519, errors::kInvalidPeerKey);
  const Bytes peer = hexToBytes(peerPubkeyHex);
  const Bytes mine = hexToBytes(myPubkeyHex);
  // Both sides must pick the same order; hex case must not change it.
  const bool mineFirst = lowercase(myPubkeyHex) < lowercase(peerPubkeyHex);
  // The salt is the two raw public keys joined. Example: keys "AB…" and "cd…" compare as "ab…" <
  // "cd…", so the AB key comes first on both sides and both compute the same HKDF key.
  Bytes salt = mineFirst ? mine : peer;
  append(salt, mineFirst ? peer : mine);
  Bytes key = hkdfSha256(shared, salt, kPairwiseLabel);
  detail::wipe(secret);
  detail::wipe(shared);
  return key;
}

std::string encryptForPeer(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex,
                           std::string_view plaintext) {
  // Output is base64 of nonce || ciphertext; the pairwise key is wiped once sealing is done.
  Bytes key = deriveSharedKey(seed, myPubkeyHex, peerPubkeyHex);
  const Bytes blob = sealWithNonce(key, reinterpret_cast<const std::uint8_t*>(plaintext.data()), plaintext.size());
  detail::wipe(key);
  return bytesToBase64(blob);
}

std::string decryptFromPeer(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex,
                            std::string_view blobB64) {
  const Bytes blob = base64ToBytes(blobB64);
  // The length check comes before key derivation, so a short blob fails without using the seed.
  if (blob.size() < kNonceBlobMin) throw CryptoError(errors::kBlobTooShort);
  Bytes key = deriveSharedKey(seed, myPubkeyHex, peerPubkeyHex);
  Bytes plaintext;
  try {
    plaintext = openWithNonce(key, blob, 0);
  } catch (...) {
    detail::wipe(key);
    throw;
  }
  detail::wipe(key);
  return utf8Decode(plaintext);
}

// --- sealed sender -------------------------------------------------------------

SealedResult sealedEncrypt(const Bytes& seed, std::string_view myPubkeyHex, std::string_view peerPubkeyHex,
                           const Json& payload, std::string_view to, std::int64_t ts) {
  // The signed statement binds epk and `to` as well as ts and payload, so the signature verifies
  // only with this blob's ephemeral key and this recipient. The inner record repeats sender, ts
  // and payload, carries the signature and marks v as 2.
  auto [key, epk] = ephemeralKeyTo(peerPubkeyHex, kSealedLabel, errors::kInvalidPeerKey);

  Json statement = Json::object();
  statement["epk"] = bytesToHex(epk);
  statement["to"] = std::string(to);
  statement["ts"] = ts;
  statement["payload"] = payload;
  const std::string sig = sign(seed, utf8(deepCanonicalJson(statement)));

  Json inner = Json::object();
  inner["sender"] = std::string(myPubkeyHex);
  inner["ts"] = ts;
  inner["payload"] = payload;
  inner["sig"] = sig;
  inner["v"] = 2;
  const std::string innerText = deepCanonicalJson(inner);

  Bytes blob = epk;
  append(blob, sealWithNonce(key, reinterpret_cast<const std::uint8_t*>(innerText.data()), innerText.size()));
  detail::wipe(key);

  // The result holds the base64 blob, a random 32-byte delete key in hex, and the hex SHA-256 of
  // that key's raw bytes.
  const Bytes deleteKey = randomBytes(32);
  return {bytesToBase64(blob), bytesToHex(deleteKey), bytesToHex(sha256(deleteKey))};
}

SealedOpened sealedDecrypt(const Bytes& seed, std::string_view /*myPubkeyHex*/, std::string_view blobB64,
                           std::string_view to) {
  const Bytes blob = base64ToBytes(blobB64);
  // Checks run in order: length, decryption, shape of the inner record, then signature, and each
  // failure has its own error code.
  if (blob.size() < kEphemeralBlobMin) throw CryptoError(errors::kSealedTooShort);
  const Bytes plaintext = openEphemeralBlob(seed, blob, kSealedLabel);

  const auto inner = parseJson(plaintext);
  if (!inner || !inner->is_object() || !isPresentText(*inner, "sender") || !isPresentText(*inner, "sig") ||
      !inner->contains("payload") || !inner->contains("ts")) {
    throw CryptoError(errors::kSealedMalformed);
  }
  const auto& sender = (*inner)["sender"].get_ref<const std::string&>();
  const auto& sig = (*inner)["sig"].get_ref<const std::string&>();
  const Json& ts = (*inner)["ts"];
  const Json& payload = (*inner)["payload"];

  std::string current;
  std::string earlier;
  try {
    Json statement = Json::object();
    // The statement is rebuilt from the epk actually in the blob and from the caller's `to`. A
    // record copied into another blob, or meant for another recipient, therefore fails
    // verification.
    statement["epk"] = bytesToHex(Bytes(blob.begin(), blob.begin() + kEpkBytes));
    statement["to"] = std::string(to);
    statement["ts"] = ts;
    statement["payload"] = payload;
    current = deepCanonicalJson(statement);
    // A record without "v" may also verify against the statement without epk; a record carrying v
    // must match the full form.
    if (!inner->contains("v")) {
      statement.erase("epk");
      earlier = deepCanonicalJson(statement);
    }
  } catch (const CryptoError&) {
    // A payload too deep to canonicalise is reported as a malformed sealed record.
    throw CryptoError(errors::kSealedMalformed);
  }

  const bool valid = verifyHex(sig, current, sender) || (!earlier.empty() && verifyHex(sig, earlier, sender));
  if (!valid) throw CryptoError(errors::kSealedBadSignature);
  // A valid signature does not pin the hex case of `sender`; report the one
  // lowercase form so the same account always has the same key text.
  return {bytesToHex(hexToBytes(sender)), ts, payload};
}

// --- mail ------------------------------------------------------------------------

std::string mailSealText(std::string_view recipientPubkeyHex, std::string_view payloadJsonText) {
  // Mail carries no signature. It is only the ephemeral encryption of the text, laid out as epk ||
  // nonce || ciphertext like a sealed blob.
  auto [key, epk] = ephemeralKeyTo(recipientPubkeyHex, kMailLabel, errors::kInvalidRecipientKey);
  Bytes blob = epk;
  append(blob, sealWithNonce(key, reinterpret_cast<const std::uint8_t*>(payloadJsonText.data()),
                             payloadJsonText.size()));
  detail::wipe(key);
  return bytesToBase64(blob);
}

std::string mailSeal(std::string_view recipientPubkeyHex, const Json& payload) {
  // The payload is sealed in its canonical text, so equal payloads produce the same plaintext.
  return mailSealText(recipientPubkeyHex, deepCanonicalJson(payload));
}

Json mailOpen(const Bytes& seed, std::string_view blobB64) {
  const Bytes blob = base64ToBytes(blobB64);
  if (blob.size() < kEphemeralBlobMin) throw CryptoError(errors::kMailTooShort);
  const Bytes plaintext = openEphemeralBlob(seed, blob, kMailLabel);

  auto payload = parseJson(plaintext);
  // A blob that decrypts is still rejected with kNotEmail unless it holds an object whose "kind"
  // is the string "email".
  if (!payload || !payload->is_object()) throw CryptoError(errors::kNotEmail);
  const auto kind = payload->find("kind");
  if (kind == payload->end() || !kind->is_string() || kind->get_ref<const std::string&>() != "email") {
    throw CryptoError(errors::kNotEmail);
  }
  return std::move(*payload);
}

// --- keyed -------------------------------------------------------------------------

Bytes deviceBackupKey(const Bytes& seed) { return hkdfSha256(seed, {}, "sivra-backup-v1"); }

// Both backup keys come from the seed with an empty salt; their distinct labels make them differ.
Bytes mailBackupKey(const Bytes& seed) { return hkdfSha256(seed, {}, "sivra-mail-backup-v1"); }

std::string encryptWithKey(const Bytes& key, const Bytes& plaintext) {
  // A key of any other length throws kKeyLength before encryption.
  requireKey(key);
  return bytesToBase64(sealWithNonce(key, plaintext.data(), plaintext.size()));
}

Bytes decryptWithKey(const Bytes& key, std::string_view blobB64) {
  requireKey(key);
  const Bytes blob = base64ToBytes(blobB64);
  // Checks run in order: key length, blob length, then authentication.
  if (blob.size() < kNonceBlobMin) throw CryptoError(errors::kBlobTooShort);
  return openWithNonce(key, blob, 0);
}

std::string encryptStringWithKey(const Bytes& key, std::string_view plaintext) {
  return encryptWithKey(key, utf8(plaintext));
}

std::string decryptStringWithKey(const Bytes& key, std::string_view blobB64) {
  return utf8Decode(decryptWithKey(key, blobB64));
}

}  // namespace sivra::crypto
