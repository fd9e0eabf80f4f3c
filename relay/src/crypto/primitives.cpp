// Hashes, HKDF, AEAD, X25519 and the password key derivations on libsodium
// (and OpenSSL for PBKDF2, which libsodium lacks).
#include <openssl/evp.h>
#include <sodium.h>

#include "crypto/internal.hpp"

namespace sivra::crypto {
namespace detail {

void ensureSodium() {
  // The function-local static runs sodium_init once, thread-safe under C++11; if that call fails,
  // every later call throws the random-source error.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw CryptoError(errors::kNoRandom);
}

void wipe(Bytes& bytes) {
  // The empty check avoids passing the data pointer of an empty vector to sodium_memzero.
  if (!bytes.empty()) sodium_memzero(bytes.data(), bytes.size());
}

Bytes aeadSeal(const Bytes& key, const std::uint8_t* nonce, const std::uint8_t* plaintext, std::size_t length,
               const Bytes& associatedData) {
  ensureSodium();
  if (key.size() != kKeyBytes) throw CryptoError(errors::kKeyLength);
  // Ciphertext is the plaintext length plus the 16-byte tag.
  Bytes out(length + kTagBytes);
  unsigned long long written = 0;
  crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &written, plaintext, length,
                                             associatedData.empty() ? nullptr : associatedData.data(),
                                             associatedData.size(), nullptr, nonce, key.data());
  out.resize(static_cast<std::size_t>(written));
  return out;
}

Bytes aeadOpen(const Bytes& key, const std::uint8_t* nonce, const std::uint8_t* ciphertext, std::size_t length,
               const Bytes& associatedData) {
  ensureSodium();
  if (key.size() != kKeyBytes) throw CryptoError(errors::kKeyLength);
  // Input shorter than a tag cannot authenticate and is reported as an authentication failure, not
  // as a size error.
  if (length < kTagBytes) throw CryptoError(errors::kAuthFailure);
  Bytes out(length - kTagBytes);
  unsigned long long written = 0;
  if (crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &written, nullptr, ciphertext, length,
                                                 associatedData.empty() ? nullptr : associatedData.data(),
                                                 associatedData.size(), nonce, key.data()) != 0) {
    throw CryptoError(errors::kAuthFailure);
  }
  out.resize(static_cast<std::size_t>(written));
  return out;
}

// Both wrong sizes and a refused or all-zero result throw the caller's own message, such as the
// peer-key or recipient-key text.
Bytes x25519(const Bytes& secret, const Bytes& publicKey, const char* failure) {
  ensureSodium();
  if (secret.size() != crypto_scalarmult_SCALARBYTES || publicKey.size() != crypto_scalarmult_BYTES) {
    throw CryptoError(failure);
  }
  Bytes shared(crypto_scalarmult_BYTES);
  // libsodium refuses an all-zero result itself; the explicit check keeps that
  // guarantee independent of the library version.
  if (crypto_scalarmult(shared.data(), secret.data(), publicKey.data()) != 0 ||
      sodium_is_zero(shared.data(), shared.size())) {
    throw CryptoError(failure);
  }
  return shared;
}

std::pair<Bytes, Bytes> ephemeralKeyPair() {
  // randomBytes initialises libsodium, so this function needs no call of its own.
  Bytes secret = randomBytes(crypto_scalarmult_SCALARBYTES);
  Bytes publicKey(crypto_scalarmult_BYTES);
  crypto_scalarmult_base(publicKey.data(), secret.data());
  return {std::move(secret), std::move(publicKey)};
}

Bytes argon2id(std::string_view password, const Bytes& salt, unsigned passes, std::size_t memoryKiB,
               std::size_t length) {
  ensureSodium();
  // The salt must be crypto_pwhash_SALTBYTES (16) long; memoryKiB is multiplied by 1024 because
  // libsodium takes bytes, so 65536 gives 64 MiB.
  if (salt.size() != crypto_pwhash_SALTBYTES) throw CryptoError(errors::kKdfFailed);
  Bytes key(length);
  if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt.data(), passes,
                    memoryKiB * 1024u, crypto_pwhash_ALG_ARGON2ID13) != 0) {
    throw CryptoError(errors::kKdfFailed);
  }
  return key;
}

Bytes pbkdf2Sha256(std::string_view password, const Bytes& salt, unsigned iterations, std::size_t length) {
  Bytes key(length);
  // OpenSSL returns 1 on success; any other value becomes the key-derivation error.
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(key.size()), key.data()) != 1) {
    throw CryptoError(errors::kKdfFailed);
  }
  return key;
}

}  // namespace detail

void init() { detail::ensureSodium(); }

Bytes randomBytes(std::size_t n) {
  detail::ensureSodium();
  Bytes out(n);
  // A request for zero bytes returns an empty vector without calling randombytes_buf.
  if (n > 0) randombytes_buf(out.data(), n);
  return out;
}

Bytes sha256(const Bytes& data) {
  Bytes digest(crypto_hash_sha256_BYTES);
  crypto_hash_sha256(digest.data(), data.data(), data.size());
  return digest;
}

Bytes hmacSha256(const Bytes& key, const Bytes& data) {
  crypto_auth_hmacsha256_state state;
  crypto_auth_hmacsha256_init(&state, key.data(), key.size());
  crypto_auth_hmacsha256_update(&state, data.data(), data.size());
  Bytes mac(crypto_auth_hmacsha256_BYTES);
  crypto_auth_hmacsha256_final(&state, mac.data());
  sodium_memzero(&state, sizeof state);
  return mac;
}

// RFC 5869 extract-then-expand. An empty salt means a key of 32 zero bytes,
// which HMAC treats exactly like a zero-length key.
Bytes hkdfSha256(const Bytes& ikm, const Bytes& salt, std::string_view label, std::size_t length) {
  constexpr std::size_t kHashBytes = crypto_auth_hmacsha256_BYTES;
  // The one-byte block counter limits the output to 255 blocks, that is 8160 bytes.
  if (length > 255 * kHashBytes) throw CryptoError("hkdf output too long");
  const Bytes zeroSalt(kHashBytes, 0);
  Bytes prk = hmacSha256(salt.empty() ? zeroSalt : salt, ikm);

  Bytes okm;
  okm.reserve(length + kHashBytes);
  Bytes block;
  // Each block is HMAC(prk, previous block | label | counter), starting from an empty block; for a
  // 40-byte request, two blocks give 64 bytes, which are cut to 40.
  for (std::uint8_t counter = 1; okm.size() < length; ++counter) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
    crypto_auth_hmacsha256_update(&state, block.data(), block.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(label.data()), label.size());
    crypto_auth_hmacsha256_update(&state, &counter, 1);
    block.resize(kHashBytes);
    crypto_auth_hmacsha256_final(&state, block.data());
    sodium_memzero(&state, sizeof state);
    okm.insert(okm.end(), block.begin(), block.end());
  }
  okm.resize(length);
  detail::wipe(prk);
  detail::wipe(block);
  return okm;
}

bool constantTimeEqual(const Bytes& a, const Bytes& b) {
  // Different lengths return false at once, since the length is not treated as secret; two empty
  // inputs compare equal.
  return a.size() == b.size() && (a.empty() || sodium_memcmp(a.data(), b.data(), a.size()) == 0);
}

Bytes generateSymmetricKey() { return randomBytes(detail::kKeyBytes); }

}  // namespace sivra::crypto
