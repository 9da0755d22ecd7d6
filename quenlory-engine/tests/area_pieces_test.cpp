// Cutting a drawn area into pieces by the rectangles of a pass's parts.
#include <gtest/gtest.h>

#include <vector>

#include "special/area_pieces.h"

namespace quenlory {
namespace {

using special::AreaPiece;
using special::PartRect;

// The parts of every texel of w x h, or ~0 where no piece or two pieces lie.
std::vector<uint32_t> painted(const std::vector<AreaPiece>& pieces, uint32_t w, uint32_t h) {
  // Pieces must lie inside w x h, as the index is not checked. A second piece on a texel leaves
  // ~1u, which matches no expected value, so overlaps fail as gaps do.
  std::vector<uint32_t> out(size_t(w) * h, ~0u);
  for (const AreaPiece& p : pieces)
    for (uint32_t y = p.area.y; y < p.area.y + p.area.height; ++y)
      for (uint32_t x = p.area.x; x < p.area.x + p.area.width; ++x)
        out[size_t(y) * w + x] = out[size_t(y) * w + x] == ~0u ? p.parts : ~1u;
  return out;
}

TEST(AreaPieces, CoverTheAreaOnceWithTheirParts) {
  const uint32_t w = 40, h = 30;
  struct Case {
    const char* name;
    gpu::PixelRect area;
    std::vector<PartRect> parts;
    // The expected number of pieces, where 0 leaves the number unchecked. "one inside" gives 5:
    // the part and four rectangles around it.
    size_t pieces;
  } cases[] = {
      {"no parts", {2, 3, 30, 20}, {}, 1},
      {"one inside", {0, 0, 40, 30}, {{{10, 10, 5, 5}, 1}}, 5},
      {"two overlapping", {0, 0, 40, 30}, {{{5, 5, 20, 10}, 1}, {{15, 8, 20, 15}, 2}}, 0},
      {"beyond the area", {10, 10, 20, 10}, {{{0, 0, 15, 40}, 4}, {{35, 0, 5, 5}, 8}}, 2},
      {"empty part", {0, 0, 40, 30}, {{{10, 10, 0, 5}, 1}}, 1},
      {"empty area", {5, 5, 0, 10}, {{{0, 0, 10, 10}, 1}}, 0},
  };
  for (const Case& c : cases) {
    // The number alone would not show misplaced pieces, so each case is also painted and compared
    // texel by texel.
    const auto pieces = special::split_area(c.area, c.parts);
    if (c.pieces) {
      EXPECT_EQ(pieces.size(), c.pieces) << c.name;
    }
    const auto got = painted(pieces, w, h);
    for (uint32_t y = 0; y < h; ++y)
      for (uint32_t x = 0; x < w; ++x) {
        const bool in = x >= c.area.x && x < c.area.x + c.area.width && y >= c.area.y &&
                        y < c.area.y + c.area.height;
        // Inside the area the parts' bits are joined: in "two overlapping", x 15 to 24 and y 8 to
        // 14 want 1 | 2 = 3. Outside it, no piece may paint.
        uint32_t want = in ? 0u : ~0u;
        for (const PartRect& p : c.parts)
          if (in && x >= p.area.x && x < p.area.x + p.area.width && y >= p.area.y &&
              y < p.area.y + p.area.height)
            want |= p.part;
        // Stops at the first wrong texel, which spares up to 1200 messages a case.
        ASSERT_EQ(got[size_t(y) * w + x], want) << c.name << " at " << x << "," << y;
      }
  }
}

}  // namespace
}  // namespace quenlory
