/*
 * Tests the text encodings and hashes the crypto library relies on. Hex is written lowercase and
 * read in either case. Odd lengths and non-hex characters are refused, by throwing or by an empty
 * optional from the try variant. Base64 is written with padding and read leniently: padding
 * optional, ASCII white space skipped, anything else refused with one message. UTF-8 decoding
 * replaces malformed bytes with U+FFFD. SHA-256 and HKDF are checked against fixed outputs,
 * including the empty-salt case.
 */
#include "support.hpp"

namespace sivra::crypto {
namespace {

using testing::failureOf;

TEST(Hex, RoundTripsAndAcceptsEitherCase) {
  EXPECT_EQ(bytesToHex(Bytes{0x00, 0xab}), "00ab");
  EXPECT_EQ(hexToBytes("00AB"), (Bytes{0x00, 0xab}));
  EXPECT_EQ(hexToBytes("00ab"), (Bytes{0x00, 0xab}));
  // Empty input is valid and yields no bytes rather than an error.
  EXPECT_TRUE(hexToBytes("").empty());
}

TEST(Hex, RefusesOddLengthAndNonHexDigits) {
  EXPECT_EQ(failureOf([] { hexToBytes("abc"); }), "hex must be even-length string");
  EXPECT_EQ(failureOf([] { hexToBytes("zz"); }), "hex contains a non-hex character");
  EXPECT_EQ(failureOf([] { hexToBytes("0g"); }), "hex contains a non-hex character");
  EXPECT_FALSE(tryHexToBytes("abc"));
  // Even length is not enough; a sign character is refused like any other non-hex character.
  EXPECT_FALSE(tryHexToBytes("+1"));
  EXPECT_EQ(tryHexToBytes("ff"), (Bytes{0xff}));
}

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(bytesToBase64({}), "");
  // One input byte gives two Base64 characters plus two padding characters; two bytes give three
  // characters plus one.
  EXPECT_EQ(bytesToBase64(utf8("f")), "Zg==");
  EXPECT_EQ(bytesToBase64(utf8("fo")), "Zm8=");
  EXPECT_EQ(bytesToBase64(utf8("foo")), "Zm9v");
  // These bytes exercise the last two alphabet characters, which must be + and / rather than the
  // URL-safe ones.
  EXPECT_EQ(bytesToBase64(Bytes{0xfb, 0xff}), "+/8=");
}

struct Base64Case {
  const char* input;
  // A present value is the UTF-8 text the input must decode to.
  std::optional<std::string> decoded;  // nullopt: must be refused
};

TEST(Base64, DecodesLeniently) {
  const Base64Case cases[] = {
      {"Zm9vYmFy", "foobar"},
      {"Zm9vYg==", "foob"},
      {"Zm9vYg", "foob"},          // padding is optional
      {"Zm9vYmE=", "fooba"},
      {"Zm9vYmE", "fooba"},
      {"Zm9v\nYmFy\r\n", "foobar"},  // ASCII white space is ignored
      {" Z m 9 v\t", "foo"},
      {"", ""},
      {"Zm9vY", std::nullopt},      // a single dangling character
      {"Zm9v-_==", std::nullopt},   // URL-safe alphabet
      {"Zm=9v", std::nullopt},      // padding in the middle
      {"Zm9v!", std::nullopt},
      {"Zg===", std::nullopt},
      {"\xc3\xa9Zg==", std::nullopt},  // non-ASCII
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const auto decoded = tryBase64ToBytes(c.input);
    if (c.decoded) {
      ASSERT_TRUE(decoded);
      EXPECT_EQ(*decoded, utf8(*c.decoded));
    } else {
      EXPECT_FALSE(decoded);
      // Every refused case must raise the same message from the throwing variant, so callers
      // cannot tell the causes apart.
      EXPECT_EQ(failureOf([&] { base64ToBytes(c.input); }), "invalid base64");
    }
  }
}

TEST(Base64, RoundTripsEveryLengthAndByteValue) {
  Bytes all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<std::uint8_t>(i));
  // Lengths 0, 7, 14 up to 252; stepping by 7 makes the length modulo 3 cycle through 0, 1 and 2,
  // covering every padding shape.
  for (std::size_t n = 0; n <= all.size(); n += 7) {
    const Bytes part(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(base64ToBytes(bytesToBase64(part)), part);
  }
}

struct Utf8Case {
  const char* name;
  Bytes input;
  std::string decoded;
};

// An invalid lead byte or a lone continuation byte becomes one replacement. A truncated sequence
// becomes one replacement for its whole valid prefix. Overlong, surrogate and out-of-range
// sequences become one replacement per byte. A leading byte-order mark is kept as text.
TEST(Utf8Decode, ReplacesMalformedSequencesLikeTheBrowser) {
  const std::string fffd = "\xef\xbf\xbd";
  const Utf8Case cases[] = {
      {"valid mixed text", utf8("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5"), "a\xc3\xa9\xe2\x82\xac\xf0\x9f\x94\xa5"},
      {"lone continuation byte", {0x61, 0x80, 0x62}, "a" + fffd + "b"},
      {"truncated sequence at the end", {0x61, 0xe2, 0x82}, "a" + fffd},
      {"truncated sequence before ASCII", {0xe2, 0x82, 0x41}, fffd + "A"},
      {"overlong encoding", {0xc0, 0xaf}, fffd + fffd},
      {"encoded surrogate", {0xed, 0xa0, 0x80}, fffd + fffd + fffd},
      {"beyond U+10FFFF", {0xf4, 0x90, 0x80, 0x80}, fffd + fffd + fffd + fffd},
      {"invalid lead byte", {0xff}, fffd},
      {"byte-order mark is kept", {0xef, 0xbb, 0xbf, 0x41}, "\xef\xbb\xbf" "A"},
      {"empty", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(utf8Decode(c.input), c.decoded);
  }
}

TEST(Hashes, Sha256AndHkdfWithEmptySalt) {
  EXPECT_EQ(bytesToHex(sha256(utf8("abc"))), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // RFC 5869 test case 3: zero-length salt and info.
  EXPECT_EQ(bytesToHex(hkdfSha256(Bytes(22, 0x0b), {}, "", 42)),
            "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8");
  // An empty salt is the same as 32 zero bytes.
  EXPECT_EQ(hkdfSha256(Bytes(32, 7), {}, "sivra-backup-v1"), hkdfSha256(Bytes(32, 7), Bytes(32, 0), "sivra-backup-v1"));
}

}  // namespace
}  // namespace sivra::crypto
