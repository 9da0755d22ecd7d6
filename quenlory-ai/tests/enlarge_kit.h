// Test support for AI enlarge: small RGBA float pictures from a formula.
#pragma once

#include <cstdint>
#include <vector>

namespace quenlory::ai::test {

// RGBA of w x h pixels whose red, green and blue come from f(x, y, channel).
template <typename F>
std::vector<float> picture(uint32_t w, uint32_t h, F f, float alpha = 1.0f) {
  std::vector<float> p(size_t(w) * h * 4, alpha);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 3; ++c) p[(size_t(y) * w + x) * 4 + c] = f(x, y, c);
  return p;
}

}  // namespace quenlory::ai::test
