// Blobs under a PIN or passphrase: the current Argon2id format and the
// earlier PBKDF2 one, which is still opened but never written.
#include "crypto/internal.hpp"

namespace sivra::crypto {
namespace {

constexpr std::uint8_t kFormatByte = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kCurrentMin = 1 + kSaltBytes + detail::kNonceBytes + detail::kTagBytes;  // 57
constexpr std::size_t kEarlierMin = kSaltBytes + detail::kNonceBytes + detail::kTagBytes;      // 56

// Current format: Argon2id, 3 passes over 16 MiB. Earlier format: PBKDF2-HMAC-SHA-256.
Bytes currentKey(std::string_view secret, const Bytes& salt) {
  return detail::argon2id(secret, salt, 3, 16 * 1024, detail::kKeyBytes);
}
Bytes earlierKey(std::string_view secret, const Bytes& salt) {
  return detail::pbkdf2Sha256(secret, salt, 200000, detail::kKeyBytes);
}

// Opens salt || nonce || ciphertext at offset with a key from derive(salt).
template <typename Derive>
Bytes openSalted(const Bytes& blob, std::size_t offset, Derive derive) {
  Bytes key = derive(Bytes(blob.begin() + offset, blob.begin() + offset + kSaltBytes));
  const std::size_t nonceAt = offset + kSaltBytes;
  const std::size_t cipherAt = nonceAt + detail::kNonceBytes;
  try {
    Bytes plaintext = detail::aeadOpen(key, blob.data() + nonceAt, blob.data() + cipherAt, blob.size() - cipherAt);
    detail::wipe(key);
    return plaintext;
  } catch (...) {
    detail::wipe(key);
    throw;
  }
}

}  // namespace

std::string encryptWithSecret(const Bytes& plaintext, std::string_view secret) {
  const Bytes salt = randomBytes(kSaltBytes);
  const Bytes nonce = randomBytes(detail::kNonceBytes);
  Bytes key = currentKey(secret, salt);
  const Bytes ciphertext = detail::aeadSeal(key, nonce.data(), plaintext.data(), plaintext.size());
  detail::wipe(key);
  Bytes blob;
  blob.reserve(1 + salt.size() + nonce.size() + ciphertext.size());
  blob.push_back(kFormatByte);
  blob.insert(blob.end(), salt.begin(), salt.end());
  blob.insert(blob.end(), nonce.begin(), nonce.end());
  blob.insert(blob.end(), ciphertext.begin(), ciphertext.end());
  return bytesToBase64(blob);
}

// A current-format blob that fails to open falls through to the earlier
// format, so an earlier blob whose salt happens to start with 1 still opens.
Bytes decryptWithSecret(std::string_view blobB64, std::string_view secret) {
  const Bytes blob = base64ToBytes(blobB64);
  if (blob.size() >= kCurrentMin && blob[0] == kFormatByte) {
    try {
      return openSalted(blob, 1, [&](const Bytes& salt) { return currentKey(secret, salt); });
    } catch (const CryptoError&) {
      // fall through to the earlier format
    }
  }
  if (blob.size() < kEarlierMin) throw CryptoError(errors::kBlobTooShort);
  return openSalted(blob, 0, [&](const Bytes& salt) { return earlierKey(secret, salt); });
}

bool isLegacyBlob(std::string_view blobB64) {
  const auto blob = tryBase64ToBytes(blobB64);
  return blob && blob->size() >= kEarlierMin && (*blob)[0] != kFormatByte;
}

}  // namespace sivra::crypto
