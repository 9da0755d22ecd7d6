// The processor-side pieces of the special chains that tests look at
// directly: parameter readers with their fallbacks and the spot list.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "contract/tools.h"

namespace quenlory::special {

// The blur centre: the first two elements of `center` when both are numbers,
// else the middle.
std::array<float, 2> blur_center(const ParamMap& p);

// The whole texels, as (x offset, y offset, weight), that the 32 bilinear
// taps of a streak `length` pixels long along (dx, dy) read from about a
// pixel's centre; the weights add up to 1.
std::vector<std::array<float, 3>> streak_texels(float dx, float dy, float length);

}  // namespace quenlory::special

namespace quenlory::passes::clone_pass {

struct Spot {
  std::array<float, 2> from{};
  std::array<float, 2> to{};
  float size = 0;      // diameter, fraction of the long side
  float softness = 0;  // 0..1
  float opacity = 0;   // 0..1
  bool heal = true;
};

inline constexpr size_t kMaxSpots = 256;

// The spots of a `spots` parameter; malformed elements are skipped, at most
// kMaxSpots are kept.
std::vector<Spot> spot_list(const ParamMap& params);

}  // namespace quenlory::passes::clone_pass
