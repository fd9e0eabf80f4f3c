// Hex, Base64 and UTF-8 conversions.
#include <array>
#include <span>

#include "crypto/internal.hpp"

namespace sivra::crypto {
namespace {

// Output digits are lowercase only, so every hex string produced here passes the lowercase check
// in isValidPubkeyHex.
constexpr char kHexDigits[] = "0123456789abcdef";
constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Accepts both letter cases and returns -1 for anything else, so tryHexToBytes accepts uppercase
// input even though bytesToHex never writes it.
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Every byte value maps to -1 except the 64 alphabet characters, which map to their index; "=" and
// white space therefore read as invalid inside the decoding loop.
constexpr std::array<std::int8_t, 256> makeBase64Table() {
  std::array<std::int8_t, 256> table{};
  for (auto& entry : table) entry = -1;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = static_cast<std::int8_t>(i);
  return table;
}
constexpr auto kBase64Table = makeBase64Table();

bool isAsciiWhitespace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// Encodes one code point in 1 to 4 bytes by its range; for example U+FFFD is below 0x10000 and
// becomes EF BF BD.
void appendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

std::string bytesToHex(const Bytes& bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (auto b : bytes) {
    // Writes the high nibble first, so 0xA5 becomes "a5".
    out.push_back(kHexDigits[b >> 4]);
    out.push_back(kHexDigits[b & 0x0F]);
  }
  return out;
}

std::optional<Bytes> tryHexToBytes(std::string_view hex) {
  // An odd length is refused before any digit is read.
  if (hex.size() % 2 != 0) return std::nullopt;
  Bytes out(hex.size() / 2);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = hexValue(hex[2 * i]);
    const int lo = hexValue(hex[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

Bytes hexToBytes(std::string_view hex) {
  // The length is checked here as well because the try form returns the same nullopt for both
  // failures; this order picks the odd-length message over the bad-digit one.
  if (hex.size() % 2 != 0) throw CryptoError(errors::kHexOddLength);
  auto out = tryHexToBytes(hex);
  if (!out) throw CryptoError(errors::kHexBadDigit);
  return std::move(*out);
}

std::string bytesToBase64(const Bytes& bytes) {
  std::string out;
  // This is the exact padded length; for example 5 bytes gives (5+2)/3*4 = 8 characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out.push_back(kBase64Alphabet[(n >> 18) & 63]);
    out.push_back(kBase64Alphabet[(n >> 12) & 63]);
    out.push_back(kBase64Alphabet[(n >> 6) & 63]);
    out.push_back(kBase64Alphabet[n & 63]);
  }
  // Any 1 or 2 leftover bytes are padded; for example the single byte 0x4D gives the 6-bit groups
  // 19 and 16, written as "TQ==".
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const std::uint32_t n = bytes[i] << 16;
    out.push_back(kBase64Alphabet[(n >> 18) & 63]);
    out.push_back(kBase64Alphabet[(n >> 12) & 63]);
    out.append("==");
  } else if (rest == 2) {
    const std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
    out.push_back(kBase64Alphabet[(n >> 18) & 63]);
    out.push_back(kBase64Alphabet[(n >> 12) & 63]);
    out.push_back(kBase64Alphabet[(n >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

// White space is dropped and one or two trailing "=" are optional; any other
// character outside the alphabet, "=" before the end and a single dangling
// character are refused. Leftover bits are discarded.
std::optional<Bytes> tryBase64ToBytes(std::string_view b64) {
  // White space is removed first so that the "=" check below sees the real end of the text.
  std::string text;
  text.reserve(b64.size());
  for (char c : b64) {
    if (!isAsciiWhitespace(c)) text.push_back(c);
  }
  // At most two trailing "=" are stripped; a third one, or an "=" anywhere else, stays in the text
  // and fails the table lookup.
  if (!text.empty() && text.back() == '=') {
    text.pop_back();
    if (!text.empty() && text.back() == '=') text.pop_back();
  }
  // A remainder of 1 carries only 6 bits, which is less than a byte; remainders of 2 and 3 yield 1
  // and 2 bytes.
  if (text.size() % 4 == 1) return std::nullopt;
  Bytes out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  // Each character adds 6 bits, and a byte is emitted once 8 are pending; for "TQ" the buffer
  // reaches 1232 with 12 bits, emits (1232>>4)&0xFF = 0x4D, and the 4 leftover bits are dropped.
  for (char c : text) {
    const int value = kBase64Table[static_cast<unsigned char>(c)];
    if (value < 0) return std::nullopt;
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<std::uint8_t>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

Bytes base64ToBytes(std::string_view b64) {
  auto out = tryBase64ToBytes(b64);
  if (!out) throw CryptoError(errors::kBadBase64);
  return std::move(*out);
}

Bytes utf8(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The WHATWG UTF-8 decoder: every maximal invalid subsequence becomes one
// U+FFFD. The result is always valid UTF-8.
std::string detail::decodeUtf8(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  std::string out;
  out.reserve(bytes.size());
  std::uint32_t codePoint = 0;
  int needed = 0;
  int seen = 0;
  // lower and upper bound only the next continuation byte; the lead bytes below narrow them to
  // refuse overlong forms, surrogates and values above U+10FFFF.
  std::uint8_t lower = 0x80;
  std::uint8_t upper = 0xBF;
  std::size_t i = 0;
  while (i < bytes.size()) {
    const std::uint8_t b = bytes[i];
    if (needed == 0) {
      ++i;
      if (b < 0x80) {
        out.push_back(static_cast<char>(b));
      } else if (b >= 0xC2 && b <= 0xDF) {
        needed = 1;
        codePoint = b & 0x1F;
      } else if (b >= 0xE0 && b <= 0xEF) {
        if (b == 0xE0) lower = 0xA0;
        if (b == 0xED) upper = 0x9F;
        needed = 2;
        codePoint = b & 0x0F;
      } else if (b >= 0xF0 && b <= 0xF4) {
        if (b == 0xF0) lower = 0x90;
        if (b == 0xF4) upper = 0x8F;
        needed = 3;
        codePoint = b & 0x07;
      } else {
        appendUtf8(out, 0xFFFD);
      }
      continue;
    }
    // For E0 80, the 80 is below the A0 bound, so one U+FFFD is written; the 80 is then read again
    // as a lead byte and gives a second U+FFFD.
    if (b < lower || b > upper) {
      // The byte is not consumed: it starts the next sequence.
      codePoint = 0;
      needed = 0;
      seen = 0;
      lower = 0x80;
      upper = 0xBF;
      appendUtf8(out, 0xFFFD);
      continue;
    }
    // Only the first continuation byte has narrowed bounds, so the bounds are reset after it.
    ++i;
    lower = 0x80;
    upper = 0xBF;
    codePoint = (codePoint << 6) | (b & 0x3F);
    if (++seen == needed) {
      appendUtf8(out, codePoint);
      codePoint = 0;
      needed = 0;
      seen = 0;
    }
  }
  // A sequence cut off by the end of input, such as a trailing E2 82, yields a single U+FFFD.
  if (needed != 0) appendUtf8(out, 0xFFFD);
  return out;
}

// A leading byte-order mark is kept as part of the text.
std::string utf8Decode(const Bytes& bytes) { return detail::decodeUtf8(bytes.data(), bytes.size()); }

}  // namespace sivra::crypto
