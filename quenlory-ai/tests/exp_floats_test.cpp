#include "exp_floats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace quenlory::ai {
namespace {

uint32_t bits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

float of_bits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// How many of the values differ in their bits from std::exp (any NaN
// matches any NaN); the first differing one in `first`.
size_t differing(const std::vector<float>& x, float* first) {
  std::vector<float> out(x.size());
  exp_floats(x, out);
  size_t bad = 0;
  for (size_t i = 0; i < x.size(); ++i) {
    const float lib = std::exp(x[i]);
    if (bits(lib) == bits(out[i]) || (std::isnan(lib) && std::isnan(out[i]))) continue;
    if (bad++ == 0) *first = x[i];
  }
  return bad;
}

TEST(ExpFloats, WideWhereTheProcessorAllows) {
  // The wide road falls back quietly when it disagrees with the library;
  // on this library and a processor with AVX2 and FMA it must agree.
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma"))
    GTEST_SKIP() << "no AVX2 and FMA";
  EXPECT_TRUE(exp_floats_wide());
}

TEST(ExpFloats, BitForBitTheLibraryExp) {
  constexpr float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Every 37th bit pattern of both signs, then the values around the
  // library's own cases, lengths off the group of eight, and groups with
  // one value the library treats apart.
  std::vector<float> sweep;
  for (uint64_t b = 0; b <= 0xffffffffu; b += 37) sweep.push_back(of_bits(uint32_t(b)));
  std::vector<float> edges;
  for (float c : {0.0f, -0.0f, 88.0f, -88.0f, 88.72f, -103.28f, -103.97f, -104.0f, 1e-40f, -1e-40f})
    for (int k = -64; k <= 64; ++k) edges.push_back(of_bits(bits(c) + uint32_t(k)));
  const struct {
    const char* what;
    std::vector<float> x;
  } cases[] = {
      {"sweep", sweep},
      {"edges", edges},
      {"seven", {-0.5f, -1.0f, -2.0f, -3.0f, -4.0f, -5.0f, -6.0f}},
      {"nine", {0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f, 0.7f, -0.8f, 0.9f}},
      {"nan among eight", {-1.0f, -2.0f, nan, -4.0f, -5.0f, -6.0f, -7.0f, -8.0f, -9.0f}},
      {"infinities", {-inf, inf, -1.0f, -2.0f, -3.0f, -150.0f, 100.0f, -0.25f}},
      {"none", {}},
  };
  for (const auto& c : cases) {
    float first = 0;
    EXPECT_EQ(differing(c.x, &first), 0u) << c.what << ", first at " << first;
  }
}

}  // namespace
}  // namespace quenlory::ai
