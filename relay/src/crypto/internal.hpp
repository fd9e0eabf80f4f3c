// Building blocks shared by the crypto sources and their tests; not part of the
// library's public surface.
#pragma once

#include "crypto/crypto.hpp"

namespace sivra::crypto::detail {

inline constexpr std::size_t kKeyBytes = 32;
inline constexpr std::size_t kNonceBytes = 24;
inline constexpr std::size_t kTagBytes = 16;

// Initialises libsodium exactly once; safe from any thread.
void ensureSodium();

// XChaCha20-Poly1305 (IETF) with the tag appended. aeadOpen throws the
// authentication failure on a wrong key, nonce, tag or associated data.
Bytes aeadSeal(const Bytes& key, const std::uint8_t* nonce, const std::uint8_t* plaintext, std::size_t length,
               const Bytes& associatedData = {});
Bytes aeadOpen(const Bytes& key, const std::uint8_t* nonce, const std::uint8_t* ciphertext, std::size_t length,
               const Bytes& associatedData = {});

// X25519 that refuses an all-zero shared secret, throwing `failure`.
Bytes x25519(const Bytes& secret, const Bytes& publicKey, const char* failure);
// Fresh ephemeral key pair: {secret, public}.
std::pair<Bytes, Bytes> ephemeralKeyPair();

// Argon2id v1.3 with one lane (all libsodium offers); the salt must be 16 bytes.
Bytes argon2id(std::string_view password, const Bytes& salt, unsigned passes, std::size_t memoryKiB,
               std::size_t length);
Bytes pbkdf2Sha256(std::string_view password, const Bytes& salt, unsigned iterations, std::size_t length);

// Writes a JSON string literal with only the mandatory escapes; invalid UTF-8
// is written as U+FFFD.
void appendJsonString(std::string& out, std::string_view text);
// Number formatting of JavaScript's Number.prototype.toString.
std::string formatJsNumber(double value);

// WHATWG UTF-8 decoding with U+FFFD replacement; the result is valid UTF-8.
std::string decodeUtf8(const std::uint8_t* data, std::size_t size);

// Wipes key material held in a Bytes value.
void wipe(Bytes& bytes);

}  // namespace sivra::crypto::detail
