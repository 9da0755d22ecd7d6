/*
 * Checks how key=value words from the command line become typed parameters, and which spellings
 * count as numbers. The first test covers whole words, the second the number parser by itself.
 */
#include "app/cli_params.h"

#include <gtest/gtest.h>

#include <cmath>

namespace quenlory {
namespace {

TEST(CliParams, WordsBecomeTypedValues) {
  // Seven words give six entries: "skip" has no equals sign and is dropped, while "=x" is kept
  // under an empty key. Infinity has no JSON number, so it is stored as null.
  ParamMap m = parse_params(
      {"exposure=0.5", "contrast=20", "note=hi", "flag=true", "skip", "exposure2=inf", "=x"});
  EXPECT_EQ(*m.find("exposure"), JsonValue(0.5));
  EXPECT_EQ(*m.find("contrast"), JsonValue(20.0));
  EXPECT_EQ(*m.find("note"), JsonValue("hi"));
  EXPECT_EQ(*m.find("flag"), JsonValue(true));
  EXPECT_TRUE(m.find("exposure2")->is_null());
  EXPECT_EQ(*m.find(""), JsonValue("x"));
  EXPECT_EQ(m.size(), 6u);
  // A repeated key keeps its last value.
  EXPECT_EQ(*parse_params({"exposure=1", "exposure=2"}).find("exposure"), JsonValue(2.0));
  EXPECT_EQ(*parse_params({"a=True"}).find("a"), JsonValue("True"));
  EXPECT_EQ(*parse_params({"a="}).find("a"), JsonValue(""));
}

// The whole text must match, so leading spaces and trailing characters are refused. Overflow and
// underflow still succeed, giving infinity and 0.
TEST(CliParams, FloatGrammar) {
  struct Case {
    const char* text;
    std::optional<double> value;
  } cases[] = {{"1.", 1.0},
               {".5", 0.5},
               {"+2e3", 2000.0},
               {"-0.25", -0.25},
               {"1e400", INFINITY},
               {"1e-400", 0.0},
               {"e5", std::nullopt},
               {"1e", std::nullopt},
               {"0x10", std::nullopt},
               {" 1", std::nullopt},
               {"1.2.3", std::nullopt},
               {"-", std::nullopt},
               {"INFINITY", INFINITY},
               {"-Inf", -INFINITY}};
  for (const Case& c : cases) {
    auto v = parse_cli_float(c.text);
    ASSERT_EQ(v.has_value(), c.value.has_value()) << c.text;
    if (v) {
      EXPECT_EQ(*v, *c.value) << c.text;
    }
  }
  // Kept out of the table because NaN never compares equal, even to itself.
  auto n = parse_cli_float("NaN");
  ASSERT_TRUE(n);
  EXPECT_TRUE(std::isnan(*n));
}

}  // namespace
}  // namespace quenlory
