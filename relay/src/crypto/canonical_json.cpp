// The two canonical JSON forms that signatures are computed over. Output must
// match the client's JSON.stringify byte for byte, so the writer is our own
// rather than the JSON library's dump().
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "crypto/internal.hpp"

namespace sivra::crypto {
namespace detail {
namespace {

// Accepts only well-formed UTF-8. Lead bytes C0, C1 and F5–FF are refused. The narrowed
// first-continuation ranges exclude overlong forms after E0 and F0, surrogates after ED, and
// values past U+10FFFF after F4. Example: ED A0 80 (U+D800) fails because A0 > 9F.
bool isValidUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      ++i;
      continue;
    }
    int extra = 0;
    unsigned char lower = 0x80;
    unsigned char upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
      extra = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      extra = 2;
      if (b == 0xE0) lower = 0xA0;
      if (b == 0xED) upper = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      extra = 3;
      if (b == 0xF0) lower = 0x90;
      if (b == 0xF4) upper = 0x8F;
    } else {
      return false;
    }
    // A sequence cut off at the end of the text fails here.
    if (i + extra >= text.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(text[i + k]);
      if (c < lower || c > upper) return false;
      // The narrowed bounds apply only to the first continuation byte.
      lower = 0x80;
      upper = 0xBF;
    }
    i += static_cast<std::size_t>(extra) + 1;
  }
  return true;
}

std::string sanitized(std::string_view text) {
  // Valid text passes unchanged; anything else is rebuilt through decodeUtf8, so the writer and
  // toUtf16 only see valid UTF-8.
  if (isValidUtf8(text)) return std::string(text);
  return decodeUtf8(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// UTF-16 code units of valid UTF-8 text.
std::u16string toUtf16(std::string_view text) {
  // No validity checks are made here, because the input comes from sanitized.
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    std::uint32_t cp;
    int extra;
    if (b < 0x80) {
      cp = b;
      extra = 0;
    } else if (b < 0xE0) {
      cp = b & 0x1F;
      extra = 1;
    } else if (b < 0xF0) {
      cp = b & 0x0F;
      extra = 2;
    } else {
      cp = b & 0x07;
      extra = 3;
    }
    for (int k = 1; k <= extra && i + k < text.size(); ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    // Example: U+1F600 minus 0x10000 is 0xF600, giving 0xD800 + 0x3D = 0xD83D and 0xDC00 + 0x200 =
    // 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// Far deeper than any record we write; stops hostile input from exhausting the
// stack.
constexpr int kMaxDepth = 256;

// One object member ready to write; value points into the Json being written and is valid only
// while that Json lives.
struct Member {
  std::string key;        // valid UTF-8
  std::u16string sortKey;  // UTF-16 code units, the order JavaScript sorts in
  const Json* value;
};

std::vector<Member> sortedMembers(const Json& object) {
  std::vector<Member> members;
  members.reserve(object.size());
  for (const auto& [key, value] : object.items()) {
    // Discarded values are left out, as JSON.stringify leaves out undefined members.
    if (value.is_discarded()) continue;
    std::string clean = sanitized(key);
    std::u16string sortKey = toUtf16(clean);
    members.push_back({std::move(clean), std::move(sortKey), &value});
  }
  // Code-unit order differs from code-point order: characters above U+FFFF sort by their
  // surrogates and so come before U+E000–U+FFFF. stable_sort keeps input order for keys that
  // became equal after sanitising.
  std::stable_sort(members.begin(), members.end(),
                   [](const Member& a, const Member& b) { return a.sortKey < b.sortKey; });
  return members;
}

void appendInteger(std::string& out, const Json& value) {
  // Beyond 2^53 the client only holds the nearest double, and writes that.
  constexpr std::uint64_t kSafe = std::uint64_t{1} << 53;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    // Example: 2^53 + 1 = 9007199254740993 exceeds kSafe, so it becomes the double
    // 9007199254740992 and is written that way. 2^53 itself is written exactly.
    out += n > kSafe ? formatJsNumber(static_cast<double>(n)) : std::to_string(n);
    return;
  }
  const auto n = value.get<std::int64_t>();
  const bool exact = n >= -static_cast<std::int64_t>(kSafe) && n <= static_cast<std::int64_t>(kSafe);
  out += exact ? std::to_string(n) : formatJsNumber(static_cast<double>(n));
}

void appendValue(std::string& out, const Json& value, int depth);

void appendObject(std::string& out, const Json& object, int depth) {
  out.push_back('{');
  bool first = true;
  for (const auto& member : sortedMembers(object)) {
    if (!first) out.push_back(',');
    first = false;
    appendJsonString(out, member.key);
    out.push_back(':');
    appendValue(out, *member.value, depth + 1);
  }
  out.push_back('}');
}

void appendValue(std::string& out, const Json& value, int depth) {
  // Depth rises by one per nested array or object; past kMaxDepth the whole write fails with
  // kTooDeep.
  if (depth > kMaxDepth) throw CryptoError(errors::kTooDeep);
  switch (value.type()) {
    case Json::value_t::null:
    // Discarded values inside arrays are written as null, as JSON.stringify does for undefined
    // array elements.
    case Json::value_t::discarded:
      out += "null";
      return;
    case Json::value_t::boolean:
      out += value.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      appendInteger(out, value);
      return;
    case Json::value_t::number_float:
      out += formatJsNumber(value.get<double>());
      return;
    case Json::value_t::string:
      appendJsonString(out, value.get_ref<const std::string&>());
      return;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const auto& element : value) {
        if (!first) out.push_back(',');
        first = false;
        appendValue(out, element, depth + 1);
      }
      out.push_back(']');
      return;
    }
    case Json::value_t::object:
      appendObject(out, value, depth);
      return;
    case Json::value_t::binary:
      throw CryptoError("binary values have no JSON form");
  }
}

}  // namespace

void appendJsonString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::string clean = sanitized(text);
  out.push_back('"');
  for (char ch : clean) {
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\f': out += "\\f"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 0x0F]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

// Number.prototype.toString for finite doubles: the shortest digits that
// round-trip, in plain notation for exponents -7 < e < 21, otherwise as
// d.ddde+N. Non-finite values are written as null, as JSON.stringify does.
std::string formatJsNumber(double value) {
  if (!std::isfinite(value)) return "null";
  // Both +0 and -0 give "0", as in JavaScript.
  if (value == 0) return "0";
  char buffer[64];
  // to_chars without a precision gives the shortest round-tripping digits. It works on fabs, and
  // the sign is added separately below.
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const auto ePos = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, ePos)) {
    if (c != '.') digits.push_back(c);
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  int exponent = 0;
  // The '+' is skipped because from_chars does not accept a leading plus sign.
  std::from_chars(sci.data() + ePos + 1 + (sci[ePos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), exponent);

  // k is the digit count and n the decimal point's position. 123.45 gives digits 12345 and n 3,
  // written "123.45". 0.000001 gives n −5, written "0.000001". 1e-7 gives n −6 and falls to the
  // exponent form "1e-7", as does 1e21 with n 22, written "1e+21".
  const int k = static_cast<int>(digits.size());
  const int n = exponent + 1;
  std::string out = value < 0 ? "-" : "";
  if (k <= n && n <= 21) {
    out += digits;
    out.append(static_cast<std::size_t>(n - k), '0');
  } else if (0 < n && n <= 21) {
    out += digits.substr(0, static_cast<std::size_t>(n));
    out.push_back('.');
    out += digits.substr(static_cast<std::size_t>(n));
  } else if (-6 < n && n <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-n), '0');
    out += digits;
  } else {
    out.push_back(digits[0]);
    if (k > 1) {
      out.push_back('.');
      out += digits.substr(1);
    }
    out.push_back('e');
    out.push_back(n - 1 >= 0 ? '+' : '-');
    out += std::to_string(std::abs(n - 1));
  }
  return out;
}

}  // namespace detail

// Flat form: the top-level members sorted by UTF-16 code units; members whose
// value is absent (discarded) are left out. Nested values, which the signed
// statements never contain, are written in the deep form.
std::string canonicalJson(const Json& flatObject) {
  // Values that are not objects go straight to the deep form.
  if (!flatObject.is_object()) return deepCanonicalJson(flatObject);
  std::string out;
  detail::appendObject(out, flatObject, 0);
  return out;
}

std::string deepCanonicalJson(const Json& value) {
  std::string out;
  detail::appendValue(out, value, 0);
  return out;
}

}  // namespace sivra::crypto
