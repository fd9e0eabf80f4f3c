// Helpers shared by the crypto tests.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "crypto/crypto.hpp"

namespace sivra::crypto::testing {

inline Bytes filledSeed(std::uint8_t value) { return Bytes(32, value); }

inline std::string pubkeyHexOf(const Bytes& seed) { return bytesToHex(publicKeyFromSeed(seed)); }

// The failure text of `action`, or "<no failure>" when it returns normally.
inline std::string failureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const CryptoError& error) {
    return error.what();
  } catch (const std::exception& error) {
    return std::string("<not a CryptoError: ") + error.what() + ">";
  }
  return "<no failure>";
}

// A blob with one byte flipped, re-encoded as Base64.
inline std::string flipByte(const std::string& blobB64, std::size_t index) {
  Bytes blob = base64ToBytes(blobB64);
  blob.at(index) ^= 0x01;
  return bytesToBase64(blob);
}

}  // namespace sivra::crypto::testing
