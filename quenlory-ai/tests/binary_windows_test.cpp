// Windows over maps of set and unset cells against their definition: any
// or every cell of the window, the window clipped to the map.
#include "binary_windows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quenlory::ai {
namespace {

std::vector<uint8_t> by_definition(const std::vector<uint8_t>& map, size_t W, size_t H, size_t r,
                                   bool every) {
  std::vector<uint8_t> out(map.size());
  for (size_t y = 0; y < H; ++y)
    for (size_t x = 0; x < W; ++x) {
      bool any = false, all = true;
      for (size_t yy = y > r ? y - r : 0; yy <= std::min(y + r, H - 1); ++yy)
        for (size_t xx = x > r ? x - r : 0; xx <= std::min(x + r, W - 1); ++xx) {
          any = any || map[yy * W + xx] != 0;
          all = all && map[yy * W + xx] != 0;
        }
      out[y * W + x] = every ? all : any;
    }
  return out;
}

TEST(BinaryWindows, AnyAndEveryCellOfTheClippedWindow) {
  // Sparse and dense maps (set cells of several values), one cell, a single
  // row and column, maps narrower than the window; radii of the direct
  // road and of the counting one past it.
  struct Case {
    size_t width, height;
    uint32_t one_in;  // a cell is set with chance 1 / one_in, unset otherwise
  };
  const Case cases[] = {{1, 1, 2},   {37, 23, 9}, {37, 23, 1}, {40, 41, 3},
                        {300, 5, 5}, {1, 30, 2},  {30, 1, 2},  {6, 4, 2}};
  uint32_t seed = 5;
  for (const Case& c : cases) {
    std::vector<uint8_t> map(c.width * c.height);
    for (uint8_t& v : map) {
      seed = seed * 1103515245u + 12345u;
      const uint32_t roll = (seed >> 16) % 7919;
      v = roll % c.one_in == 0 ? uint8_t(1 + roll % 255) : 0;
    }
    for (size_t r : {0u, 1u, 2u, 3u, 7u, 16u, 17u, 40u})
      for (bool every : {false, true}) {
        std::vector<uint8_t> got = map;
        (every ? window_all : window_any)(got, c.width, c.height, r);
        EXPECT_EQ(got, by_definition(map, c.width, c.height, r, every))
            << c.width << "x" << c.height << " radius " << r << (every ? " every" : " any");
      }
  }
}

}  // namespace
}  // namespace quenlory::ai
