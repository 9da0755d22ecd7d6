/*
 * Checks that a Result carries either a value or an error, that a move-only value can be taken out
 * of it, and that a Result of void starts as success.
 */
#include "contract/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace quenlory {
namespace {

Result<int, std::string> half(int v) {
  if (v % 2) return err(std::string("odd number"));
  return v / 2;
}

TEST(Result, CarriesValueOrError) {
  auto a = half(8);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(*a, 4);
  auto b = half(3);
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error(), "odd number");
  EXPECT_EQ(b.value_or(-1), -1);
}

TEST(Result, MovesOnlyValues) {
  Result<std::unique_ptr<int>, std::string> r = std::make_unique<int>(7);
  // A unique_ptr cannot be copied, so the Result is moved from to hand over its pointer.
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
  Result<void, std::string> done;
  EXPECT_TRUE(done.ok());
  Result<void, std::string> failed = err(std::string("no"));
  EXPECT_EQ(failed.error(), "no");
}

}  // namespace
}  // namespace quenlory
