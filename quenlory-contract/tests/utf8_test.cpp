/*
 * Checks UTF-8 validation and repair, and the white space test both on single characters and
 * through is_blank on whole texts.
 */
#include "contract/utf8.h"

#include <gtest/gtest.h>

namespace quenlory {
namespace {

TEST(Utf8, ValidatesAndRepairs) {
  EXPECT_TRUE(is_valid_utf8("caf\xC3\xA9 \xE2\x98\x85"));
  EXPECT_FALSE(is_valid_utf8("\xC0\xAF"));      // overlong
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // surrogate
  EXPECT_FALSE(is_valid_utf8("abc\xE2\x98"));   // cut short
  EXPECT_EQ(lossy_utf8("a\xFFz"), "a\xEF\xBF\xBDz");
}

TEST(Utf8, UnicodeSpaces) {
  for (char32_t c : {U' ', U'\t', U'\u00A0', U'\u3000', U'\u2009'})
    EXPECT_TRUE(is_unicode_space(c));
  // Zero-width characters are not spaces, though they show nothing.
  for (char32_t c : {U'a', U'\u200B', U'\uFEFF'}) EXPECT_FALSE(is_unicode_space(c));
}

TEST(Utf8, BlankText) {
  for (std::string_view s : {"", " \t", "\u00A0\u3000"}) EXPECT_TRUE(is_blank(s)) << s;
  // A broken byte counts as content, so such text is not blank.
  for (std::string_view s : {" a ", "\xFF", " \xC2"}) EXPECT_FALSE(is_blank(s)) << s;
}

}  // namespace
}  // namespace quenlory
