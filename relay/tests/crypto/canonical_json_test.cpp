/*
 * Tests the two canonical JSON writers that produce the exact text a statement is signed over.
 * canonicalJson sorts an object's top-level names, writes null members and drops discarded ones.
 * deepCanonicalJson sorts names at every depth by UTF-16 code units and keeps array order. It
 * escapes only the characters JSON requires and writes numbers as JavaScript does. It throws on
 * nesting too deep to walk rather than exhausting the stack.
 */
#include "crypto/internal.hpp"
#include "support.hpp"

namespace sivra::crypto {
namespace {

TEST(CanonicalJson, SortsTopLevelAndWritesNullButNotAbsent) {
  Json statement = Json::object();
  statement["b"] = 1;
  statement["a"] = "x";
  statement["n"] = nullptr;
  // A discarded value must be left out of the text entirely, while the null member above must
  // still be written as null.
  statement["gone"] = Json(Json::value_t::discarded);
  // Names come out in byte order a, b, n, whatever order they were inserted, with no white space
  // between tokens.
  EXPECT_EQ(canonicalJson(statement), R"({"a":"x","b":1,"n":null})");
}

TEST(CanonicalJson, StatementsHaveTheirFieldsInSortedOrder) {
  // Each builder takes its fields as separate arguments, yet the text lists them alphabetically.
  // The auth statement also carries a fixed sivra_auth version field that no argument supplies.
  EXPECT_EQ(authStatement("c0ffee", "ab", 1700000000),
            R"({"challenge":"c0ffee","pubkey":"ab","sivra_auth":"v1","timestamp":1700000000})");
  EXPECT_EQ(envelopeStatement("AAAA", "f1", "t2", 5, 86400),
            R"({"blob":"AAAA","from":"f1","to":"t2","ts":5,"ttl":86400})");
  // The delete and gone statements add a constant kind field, which is sorted in among the
  // caller's fields like any other name.
  EXPECT_EQ(dmDeleteStatement("e1", 7), R"({"envelope_id":"e1","kind":"dm_delete","ts":7})");
  EXPECT_EQ(groupDeleteStatement("e1", "g1", 7), R"({"envelope_id":"e1","group_id":"g1","kind":"group_delete","ts":7})");
  EXPECT_EQ(groupGoneStatement("g1", 7), R"({"group_id":"g1","kind":"group_gone","ts":7})");
}

TEST(DeepCanonicalJson, SortsEveryLevelAndKeepsArrayOrder) {
  // Both nested objects are reordered, while the array's elements, including the object inside it,
  // keep their positions.
  const Json value = Json::parse(R"({"z":{"b":1,"a":[{"d":true,"c":null},3,"é"]},"y":[]})");
  EXPECT_EQ(deepCanonicalJson(value), R"({"y":[],"z":{"a":[{"c":null,"d":true},3,"é"],"b":1}})");
  const Json flat = Json::parse(R"({"b":"2","a":1,"c":null})");
  // On an object with no nesting the two writers must give identical text, so either one can check
  // flat statements.
  EXPECT_EQ(deepCanonicalJson(flat), canonicalJson(flat));
}

TEST(DeepCanonicalJson, SortsNamesByUtf16CodeUnits) {
  // U+FF21 (one UTF-16 unit 0xFF21) sorts after U+1F525 (surrogates 0xD83D 0xDD25),
  // although its UTF-8 bytes sort first.
  const Json value = Json::parse(R"({"\uff21":1,"\ud83d\udd25":2,"a":3})");
  EXPECT_EQ(deepCanonicalJson(value), "{\"a\":3,\"\xf0\x9f\x94\xa5\":2,\"\xef\xbc\xa1\":1}");
}

TEST(DeepCanonicalJson, EscapesOnlyWhatJsonRequires) {
  const std::string text = std::string("q\"b\\/\b\t\n\f\r") + '\x01' + '\x1f' + "\x7f" + "é\xe2\x80\xa8";
  EXPECT_EQ(deepCanonicalJson(Json(text)), "\"q\\\"b\\\\/\\b\\t\\n\\f\\r\\u0001\\u001f\x7f" "é\xe2\x80\xa8\"");
  // Invalid UTF-8 never makes the writer fail; it becomes U+FFFD.
  EXPECT_EQ(deepCanonicalJson(Json(std::string("a\xff"))), "\"a\xef\xbf\xbd\"");
}

TEST(DeepCanonicalJson, WritesNumbersAsJavaScriptDoes) {
  // Whole doubles lose their fraction and -0 becomes 0. Exponent form starts at 1e21 and below
  // 0.000001, with an explicit plus on positive exponents. Integers beyond 2^53 are first rounded
  // to a double, so 9007199254740993 is written as 9007199254740992.
  const std::pair<const char*, const char*> cases[] = {
      {"0", "0"},          {"-0", "0"},         {"5.0", "5"},           {"1.5", "1.5"},
      {"-2.25", "-2.25"},  {"0.1", "0.1"},      {"1e21", "1e+21"},      {"1e20", "100000000000000000000"},
      {"1e-7", "1e-7"},    {"0.000001", "0.000001"}, {"1.5e-10", "1.5e-10"}, {"123456789012", "123456789012"},
      {"9007199254740993", "9007199254740992"},  // beyond 2^53 the client holds a double
      {"18446744073709551615", "18446744073709552000"},
      {"-9223372036854775808", "-9223372036854776000"},
      {"1.7976931348623157e308", "1.7976931348623157e+308"},
      {"5e-324", "5e-324"},
  };
  for (const auto& [input, written] : cases) {
    // Labels any failure with the input text, because all the cases share one test.
    SCOPED_TRACE(input);
    EXPECT_EQ(deepCanonicalJson(Json::parse(input)), written);
  }
}

TEST(DeepCanonicalJson, RefusesHostileNestingInsteadOfOverflowingTheStack) {
  // A hundred thousand nested arrays. The writer must stop with an error instead of recursing once
  // per level.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  const Json value = Json::parse(deep);
  EXPECT_EQ(testing::failureOf([&] { deepCanonicalJson(value); }), "json nested too deeply");
}

}  // namespace
}  // namespace sivra::crypto
