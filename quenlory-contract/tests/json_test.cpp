// The JSON module: number kinds, grammar errors with positions, nesting,
// duplicate keys, member order, float text and layout, checked against Python.
#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>

#include "contract/json.h"
#include "run_python.h"

namespace quenlory {
namespace {

using testing_python::run_python;

// Uses EXPECT rather than ASSERT because a function that returns a value cannot contain ASSERT.
// After a failure the caller goes on with a null value.
JsonValue parse_ok(std::string_view text, const JsonReadOptions& opts = {}) {
  auto r = parse_json(text, opts);
  EXPECT_TRUE(r.ok()) << text << ": " << (r.ok() ? "" : r.error().describe());
  return r.ok() ? *r : JsonValue();
}

// The kind follows from how the literal is written and whether it fits. Nonnegative integers are
// Unsigned and negative ones Signed; a fraction, an exponent or a value past the 64-bit range
// makes a Float.
TEST(Json, NumberKinds) {
  EXPECT_EQ(parse_ok("7").kind(), JsonValue::Kind::Unsigned);
  EXPECT_EQ(parse_ok("-7").kind(), JsonValue::Kind::Signed);
  EXPECT_EQ(parse_ok("7.0").kind(), JsonValue::Kind::Float);
  EXPECT_EQ(parse_ok("18446744073709551615").as_u64(), UINT64_MAX);
  // One more than the largest 64-bit unsigned value, so it falls back to Float instead of failing.
  EXPECT_EQ(parse_ok("18446744073709551616").kind(), JsonValue::Kind::Float);
  EXPECT_EQ(parse_ok("-9223372036854775808").as_i64(), INT64_MIN);
  EXPECT_EQ(parse_ok("-9223372036854775809").kind(), JsonValue::Kind::Float);
  // Integers have no negative zero, so "-0" must become a Float to keep its sign.
  JsonValue neg_zero = parse_ok("-0");
  ASSERT_TRUE(neg_zero.is_float());
  EXPECT_TRUE(std::signbit(*neg_zero.as_f64()));
  // A number too small for a double reads as zero with its sign kept, whereas 1e400, too large, is
  // an error in the table of bad texts.
  EXPECT_EQ(*parse_ok("1e-400").as_f64(), 0.0);
  EXPECT_TRUE(std::signbit(*parse_ok("-1e-400").as_f64()));
  EXPECT_EQ(*parse_ok("2.5E+3").as_f64(), 2500.0);
  // Integer 1 and float 1.0 differ; float zeros are equal.
  EXPECT_FALSE(parse_ok("1") == parse_ok("1.0"));
  EXPECT_TRUE(parse_ok("0.0") == parse_ok("-0.0"));
  EXPECT_TRUE(JsonValue(5) == parse_ok("5"));
  EXPECT_TRUE(JsonValue(-5) == parse_ok("-5"));
  // JSON has no NaN, so such a double turns into null on construction.
  EXPECT_TRUE(JsonValue(std::nan("")).is_null());
  // The literal as written stays reachable through the value's offset.
  const std::string text = "[1e2, -0 ,18446744073709551616,\"x\"]";
  // The lookup goes by each value's offset, so it must be given the same text that was parsed. A
  // value that is not a number gives an empty result.
  JsonValue list = parse_ok(text);
  const auto& items = *list.as_array();
  EXPECT_EQ(json_number_text(text, items[0]), "1e2");
  EXPECT_EQ(json_number_text(text, items[1]), "-0");
  EXPECT_EQ(json_number_text(text, items[2]), "18446744073709551616");
  EXPECT_EQ(json_number_text(text, items[3]), "");
}

TEST(Json, RejectsBadTextWithKindAndPosition) {
  struct Case {
    const char* text;
    JsonErrorKind kind;
    std::size_t offset;
  };
  const Case cases[] = {
      {"", JsonErrorKind::Eof, 0},
      {"01", JsonErrorKind::InvalidNumber, 1},
      {"1.", JsonErrorKind::Eof, 2},
      {"1.e5", JsonErrorKind::InvalidNumber, 2},
      {".5", JsonErrorKind::Syntax, 0},
      {"+1", JsonErrorKind::Syntax, 0},
      {"-", JsonErrorKind::Eof, 1},
      {"1e400", JsonErrorKind::NumberOutOfRange, 0},
      {"[1,]", JsonErrorKind::TrailingComma, 3},
      {"{\"a\":1,}", JsonErrorKind::TrailingComma, 7},
      {"[1] x", JsonErrorKind::TrailingCharacters, 4},
      {"True", JsonErrorKind::Syntax, 0},
      {"nul", JsonErrorKind::Eof, 3},
      {"{1:2}", JsonErrorKind::KeyMustBeString, 1},
      {"{\"a\" 1}", JsonErrorKind::Syntax, 5},
      {"[1 2]", JsonErrorKind::Syntax, 3},
      {"\"a\\x\"", JsonErrorKind::InvalidEscape, 3},
      {"\"a\tb\"", JsonErrorKind::ControlCharacter, 2},
      {"\"\\ud800\"", JsonErrorKind::InvalidUnicode, 1},
      {"\"\\udc00\"", JsonErrorKind::InvalidUnicode, 1},
      {"\"\xff\"", JsonErrorKind::InvalidUnicode, 1},
      {"\"\xed\xa0\x80\"", JsonErrorKind::InvalidUnicode, 1},
      {"\"abc", JsonErrorKind::Eof, 4},
  };
  for (const auto& c : cases) {
    auto r = parse_json(c.text);
    ASSERT_FALSE(r.ok()) << c.text;
    EXPECT_EQ(r.error().kind, c.kind) << c.text << ": " << r.error().message;
    EXPECT_EQ(r.error().offset, c.offset) << c.text;
  }
  auto r = parse_json("{\n  \"a\": [1,\n  2,]\n}");
  ASSERT_FALSE(r.ok());
  // Lines and columns count from one. The third line is two spaces, "2", "," and "]", which puts
  // the bracket in column 5.
  EXPECT_EQ(r.error().line, 3u);
  EXPECT_EQ(r.error().column, 5u);
  EXPECT_EQ(r.error().describe(), "trailing comma at line 3 column 5");
}

TEST(Json, NestingLimit) {
  auto nested = [](int n, char open, const char* inner, char close) {
    std::string s;
    for (int i = 0; i < n; ++i) s += open, s += inner;
    s += "1";
    if (open == '{') s.back() = '1';
    for (int i = 0; i < n; ++i) s += close;
    return s;
  };
  // With default options 127 levels are accepted and 128 refused, for arrays here and for objects
  // below.
  EXPECT_TRUE(parse_json(nested(127, '[', "", ']')).ok());
  auto deep = parse_json(nested(128, '[', "", ']'));
  ASSERT_FALSE(deep.ok());
  EXPECT_EQ(deep.error().kind, JsonErrorKind::TooDeep);
  std::string objects;
  for (int i = 0; i < 128; ++i) objects += "{\"k\":";
  objects += "1" + std::string(128, '}');
  EXPECT_EQ(parse_json(objects).error().kind, JsonErrorKind::TooDeep);
  // Removes the first five characters, {"k": in full, and the last closing brace. That peels off
  // one level and leaves 127, so the same text now parses.
  EXPECT_TRUE(parse_json(objects.substr(5, objects.size() - 6)).ok());
  JsonReadOptions shallow;
  shallow.max_depth = 2;
  EXPECT_TRUE(parse_json("[[1]]", shallow).ok());
  EXPECT_FALSE(parse_json("[[[1]]]", shallow).ok());
}

TEST(Json, DuplicateKeysAndMemberOrder) {
  const char* text = "{\"b\":1,\"a\":2,\"b\":3}";
  JsonValue last = parse_ok(text);
  // By default the last duplicate wins and members are written in key order, so "a" comes before
  // "b".
  EXPECT_EQ(write_json(last), "{\"a\":2,\"b\":3}");

  JsonReadOptions strict;
  strict.duplicates = JsonDuplicates::Error;
  auto dup = parse_json(text, strict);
  ASSERT_FALSE(dup.ok());
  EXPECT_EQ(dup.error().kind, JsonErrorKind::DuplicateKey);
  // Byte 13 is the opening quote of the second "b"; its value 3 stands at byte 17, which the
  // source offset below checks.
  EXPECT_EQ(dup.error().offset, 13u);

  JsonReadOptions all;
  all.duplicates = JsonDuplicates::KeepAll;
  JsonValue kept = parse_ok(text, all);
  const JsonObject& o = *kept.as_object();
  EXPECT_EQ(o.size(), 3u);
  EXPECT_EQ(o.count("b"), 2u);
  // With duplicates kept, find returns the last one, in agreement with the default reading.
  EXPECT_EQ(o.find("b")->as_u64(), 3u);
  EXPECT_EQ(o.find("b")->source_offset(), 17u);

  JsonReadOptions insertion;
  insertion.order = JsonObject::Order::Insertion;
  JsonValue ordered = parse_ok("{\"b\":1,\"a\":2}", insertion);
  EXPECT_EQ(write_json(ordered), "{\"b\":1,\"a\":2}");
  // Equality does not depend on member order.
  EXPECT_TRUE(ordered == parse_ok("{\"a\":2,\"b\":1}"));

  // Keys sort by byte value, so uppercase "Zeta" precedes the lowercase names whatever the order
  // of the set calls.
  ParamMap params;
  params.set("exposure", 1.0);
  params.set("contrast", 2);
  params.set("blacks", -3);
  params.set("Zeta", true);
  EXPECT_EQ(write_json(JsonValue(params)),
            "{\"Zeta\":true,\"blacks\":-3,\"contrast\":2,\"exposure\":1.0}");
  // Indexing a missing key inserts it at its sorted place, here after "Zeta", so the first member
  // stays the same.
  params["amount"] = "x";
  EXPECT_EQ(params.begin()->first, "Zeta");
  EXPECT_TRUE(params.erase("amount"));
  EXPECT_FALSE(params.contains("amount"));
}

// Equality must take repeated members into account, also inside nested values. The last check
// differs from `v` just in the second "a", and that must be enough to make the objects unequal.
TEST(Json, ObjectWithRepeatedKeyEqualsItself) {
  JsonReadOptions all;
  all.duplicates = JsonDuplicates::KeepAll;
  const char* text = "{\"a\":1,\"a\":[2,{\"b\":null,\"b\":true}]}";
  JsonValue v = parse_ok(text, all);
  EXPECT_TRUE(v == v);
  EXPECT_TRUE(parse_ok(write_json(v), all) == v);
  EXPECT_FALSE(parse_ok("{\"a\":1,\"a\":3}", all) == v);
}

TEST(Json, Strings) {
  JsonValue v = parse_ok(R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00\u001f")");
  EXPECT_EQ(*v.as_string(), "a\"\\/\b\f\n\r\t\xc3\xa9\xf0\x9f\x98\x80\x1f");
  EXPECT_EQ(write_json(v), R"("a\"\\/\b\f\n\r\t)"
                           "\xc3\xa9\xf0\x9f\x98\x80"
                           R"(\u001f")");
  EXPECT_EQ(write_json(JsonValue("\x7f/\x01")), "\"\x7f/\\u0001\"");
}

TEST(Json, FloatText) {
  struct Case {
    double value;
    JsonFloatStyle style;
    const char* text;
  };
  // Pins the points where the text changes form: with kJsonFloat, 1e15 and 0.00001 are still
  // plain, while 1e16 and 0.000001 get exponents. kRecipeFloat64 also writes a plus sign, as in
  // 1e+16. Infinity has no JSON form and becomes null.
  const Case cases[] = {
      {1e16, kJsonFloat, "1e16"},         {1e15, kJsonFloat, "1000000000000000.0"},
      {0.00001, kJsonFloat, "0.00001"},   {0.000001, kJsonFloat, "1e-6"},
      {-0.0, kJsonFloat, "-0.0"},         {0.0, kJsonFloat, "0.0"},
      {2.5e20, kJsonFloat, "2.5e20"},     {1.5e-7, kJsonFloat, "1.5e-7"},
      {100.0, kJsonFloat, "100.0"},       {0.25, kJsonFloat, "0.25"},
      {-123.456, kJsonFloat, "-123.456"}, {1e16, kRecipeFloat64, "1e+16"},
      {0.000001, kRecipeFloat64, "1e-6"}, {5.0, kRecipeFloat64, "5.0"},
      {INFINITY, kJsonFloat, "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(json_float_text(c.value, c.style), c.text) << c.text;

  struct Case32 {
    float value;
    const char* text;
  };
  // The 32-bit text switches at other points: 1e12 and 1e-6 stay plain, 1e13 and 1e-7 get
  // exponents. The digits are the shortest for a float, so 0.1f gives "0.1".
  const Case32 cases32[] = {
      {0.1f, "0.1"},       {1.0f, "1.0"},    {1e-6f, "0.000001"},        {1e-7f, "1e-7"},
      {1.5e-7f, "1.5e-7"}, {1e13f, "1e+13"}, {1e12f, "1000000000000.0"}, {FLT_MAX, "3.4028235e+38"},
      {-0.0f, "-0.0"},     {NAN, "null"},
  };
  for (const auto& c : cases32) EXPECT_EQ(json_float32_text(c.value), c.text) << c.text;
  // A 32-bit 0.1 widened keeps its exact binary value.
  EXPECT_EQ(write_json(JsonValue(0.1f)), "0.10000000149011612");
}

// Python's repr is the shortest text that reads back; our digits must match
// it, and parsing its text must give the same bits.
TEST(Json, FloatsAgreeWithPython) {
  // The fixed seed makes each run use the same numbers. Odd rounds take random bit patterns, which
  // reach extreme exponents, and even rounds take scaled values. NaN and infinities are skipped;
  // the rest are printed as repr and as raw bits, so the exact double reaches this side without
  // being parsed.
  std::string out = run_python(
      "import random,struct\n"
      "r=random.Random(7)\n"
      "for i in range(3000):\n"
      "  x=struct.unpack(\"<d\",r.getrandbits(64).to_bytes(8,\"little\"))[0] if i%2 else "
      "r.uniform(-1e6,1e6)*10**r.randint(-30,30)\n"
      "  if x==x and abs(x)!=float(\"inf\"): print(repr(x), "
      "struct.unpack(\"<Q\",struct.pack(\"<d\",x))[0])\n");
  std::istringstream lines(out);
  std::string repr;
  std::uint64_t bits;
  int n = 0;
  const JsonFloatStyle python_style{-4, 15, true};
  while (lines >> repr >> bits) {
    ++n;
    double x = std::bit_cast<double>(bits);
    JsonValue parsed = parse_ok(repr);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(*parsed.as_f64()), bits) << repr;
    std::string expect = repr;
    auto e = expect.find('e');
    if (e != std::string::npos) {
      // Python pads exponents to two digits and our text does not. The index skips 'e' and the
      // sign, then leading zeros go while one digit remains: "1.5e-07" becomes "1.5e-7".
      std::size_t digits = e + 2;
      while (digits + 1 < expect.size() && expect[digits] == '0') expect.erase(digits, 1);
      if (expect.compare(e - 2, 2, ".0") == 0) expect.erase(e - 2, 2);
    }
    ASSERT_EQ(json_float_text(x, python_style), expect) << repr;
  }
  // Without this, empty output from Python would skip the loop and pass. The margin below 3000
  // leaves room for skipped patterns.
  EXPECT_GT(n, 2900);
}

TEST(Json, LayoutMatchesPython) {
  std::string doc =
      "{\"name\":\"caf\xc3\xa9 \\\"x\\\"\",\"list\":[1,-2,0.25,true,false,null,[],{}],"
      "\"nested\":{\"b\":{\"c\":[[100.0]]},\"a\":\"\"},\"Up\":18446744073709551615}";
  JsonValue v = parse_ok(doc);
  // Keys are sorted because the parsed value writes its members in key order, and ensure_ascii is
  // off because our writer leaves non-ASCII text unescaped.
  std::string script =
      "import json,sys\n"
      "d=json.loads(sys.stdin.read())\n"
      "print(json.dumps(d,sort_keys=True,ensure_ascii=False,separators=(\",\",\":\")))\n"
      "print(json.dumps(d,sort_keys=True,ensure_ascii=False,indent=2))\n";
  std::string expected = run_python(script, doc);
  JsonWriteOptions pretty;
  pretty.pretty = true;
  // Python's print ends each text with a newline, so one is added after each of ours.
  EXPECT_EQ(write_json(v) + "\n" + write_json(v, pretty) + "\n", expected);
}

// The writer emits keys in the order of the calls, so "z" stays ahead of "a", unlike a parsed
// object. In pretty layout an empty object closes at once as {} without a line break.
TEST(Json, StreamingWriterKeepsItsOrder) {
  JsonWriteOptions pretty;
  pretty.pretty = true;
  JsonWriter w(pretty);
  w.begin_object();
  w.key("z");
  w.begin_array();
  w.float32(1.0f);
  w.end_array();
  w.key("a");
  w.begin_object();
  w.end_object();
  w.end_object();
  EXPECT_EQ(w.text(), "{\n  \"z\": [\n    1.0\n  ],\n  \"a\": {}\n}");
}

}  // namespace
}  // namespace quenlory
