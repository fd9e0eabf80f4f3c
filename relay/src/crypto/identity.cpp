// The account key: Ed25519 signatures, the signed statements and the
// conversion of the same key to X25519 for key agreement.
#include <sodium.h>

#include "crypto/internal.hpp"

namespace sivra::crypto {
namespace {

void requireSeed(const Bytes& seed) {
  // crypto_sign_SEEDBYTES is 32; every seed-based operation in this file is checked here before
  // libsodium runs.
  if (seed.size() != crypto_sign_SEEDBYTES) throw CryptoError(errors::kSeedLength);
}

// Ed25519 key pair of a seed; the 64-byte secret key is wiped by the caller.
std::pair<Bytes, Bytes> keyPairFromSeed(const Bytes& seed) {
  requireSeed(seed);
  detail::ensureSodium();
  Bytes publicKey(crypto_sign_PUBLICKEYBYTES);
  Bytes secretKey(crypto_sign_SECRETKEYBYTES);
  crypto_sign_seed_keypair(publicKey.data(), secretKey.data(), seed.data());
  return {std::move(publicKey), std::move(secretKey)};
}

}  // namespace

Bytes publicKeyFromSeed(const Bytes& seed) {
  auto [publicKey, secretKey] = keyPairFromSeed(seed);
  detail::wipe(secretKey);
  return publicKey;
}

std::string sign(const Bytes& seed, const Bytes& message) {
  // The 64-byte detached signature is returned as 128 lowercase hex characters; the expanded
  // secret key is zeroed before the function returns.
  auto [publicKey, secretKey] = keyPairFromSeed(seed);
  Bytes signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(), secretKey.data());
  detail::wipe(secretKey);
  return bytesToHex(signature);
}

bool verifySignature(const Bytes& signature, const Bytes& message, const Bytes& publicKey) {
  // Wrong sizes return false rather than throwing, so malformed input reaches libsodium only at
  // the expected lengths.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES) return false;
  detail::ensureSodium();
  return crypto_sign_verify_detached(signature.data(), message.data(), message.size(), publicKey.data()) == 0;
}

bool isValidPubkeyHex(std::string_view hex) {
  // The lowercase-only scan is needed because hexToBytes would accept uppercase; the point check
  // then relies on the X25519 conversion throwing CryptoError.
  if (hex.size() != 64) return false;
  for (char c : hex) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  try {
    x25519PublicFromEd25519(hexToBytes(hex));
    return true;
  } catch (const CryptoError&) {
    return false;
  }
}

std::string authStatement(std::string_view challengeHex, std::string_view pubkeyHex, std::int64_t timestamp) {
  // canonicalJson sorts the keys, so the signed text lists challenge, pubkey, sivra_auth and
  // timestamp in that order, whatever order is written here.
  return canonicalJson(Json{{"sivra_auth", "v1"},
                            {"challenge", std::string(challengeHex)},
                            {"pubkey", std::string(pubkeyHex)},
                            {"timestamp", timestamp}});
}

std::string envelopeStatement(std::string_view blobB64, std::string_view fromHex, std::string_view toHex,
                              std::int64_t ts, std::int64_t ttl) {
  // The blob is signed as its base64 text, so the verifier must rebuild the statement from the
  // exact string it received.
  return canonicalJson(Json{{"blob", std::string(blobB64)},
                            {"from", std::string(fromHex)},
                            {"to", std::string(toHex)},
                            {"ts", ts},
                            {"ttl", ttl}});
}

std::string dmDeleteStatement(std::string_view envelopeId, std::int64_t ts) {
  // The fixed "kind" value keeps a dm_delete statement's text distinct from the group_delete and
  // group_gone statements.
  return canonicalJson(Json{{"envelope_id", std::string(envelopeId)}, {"kind", "dm_delete"}, {"ts", ts}});
}

std::string groupDeleteStatement(std::string_view envelopeId, std::string_view groupId, std::int64_t ts) {
  return canonicalJson(Json{{"envelope_id", std::string(envelopeId)},
                            {"group_id", std::string(groupId)},
                            {"kind", "group_delete"},
                            {"ts", ts}});
}

std::string groupGoneStatement(std::string_view groupId, std::int64_t ts) {
  return canonicalJson(Json{{"group_id", std::string(groupId)}, {"kind", "group_gone"}, {"ts", ts}});
}

std::string signAuthChallenge(const Bytes& seed, std::string_view pubkeyHex, std::string_view challengeHex,
                              std::int64_t timestamp) {
  // A signature checks out only if the verifier builds the same statement text from the same
  // arguments and converts it to the same UTF-8 bytes.
  return sign(seed, utf8(authStatement(challengeHex, pubkeyHex, timestamp)));
}

std::string signEnvelope(const Bytes& seed, std::string_view fromHex, std::string_view toHex, std::int64_t ts,
                         std::int64_t ttl, std::string_view blobB64) {
  return sign(seed, utf8(envelopeStatement(blobB64, fromHex, toHex, ts, ttl)));
}

// The clamped first half of SHA-512(seed): the scalar Ed25519 itself uses, so
// X25519 with it matches the converted public key.
Bytes x25519SecretFromSeed(const Bytes& seed) {
  requireSeed(seed);
  Bytes digest(crypto_hash_sha512_BYTES);
  crypto_hash_sha512(digest.data(), seed.data(), seed.size());
  Bytes secret(digest.begin(), digest.begin() + 32);
  detail::wipe(digest);
  // Clamping clears the low three bits, clears bit 255 and sets bit 254, as Ed25519 does with its
  // scalar.
  secret[0] &= 248;
  secret[31] &= 127;
  secret[31] |= 64;
  return secret;
}

// u = (1 + y) / (1 - y). libsodium also refuses points of small order and
// points outside the prime-order subgroup, which no honest key is.
Bytes x25519PublicFromEd25519(const Bytes& edPublicKey) {
  // A wrong length gets the same message as a point libsodium refuses, so callers see one failure
  // text.
  if (edPublicKey.size() != crypto_sign_PUBLICKEYBYTES) throw CryptoError(errors::kInvalidPublicKey);
  detail::ensureSodium();
  Bytes out(crypto_scalarmult_curve25519_BYTES);
  if (crypto_sign_ed25519_pk_to_curve25519(out.data(), edPublicKey.data()) != 0) {
    throw CryptoError(errors::kInvalidPublicKey);
  }
  return out;
}

}  // namespace sivra::crypto
