// The model-free steps of object erasing: the separate marked areas of an
// erase mask, thin holes filled from their borders, calming the colour of a
// fill, and the film grain of a hole's surroundings.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "ai/runtime.h"

namespace quenlory::ai::inpaint_fill {

// A box in mask pixels around one connected marked area.
struct Place {
  uint32_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Place&) const = default;
};

// Marked (above 12) cells of max(round(radius / 2), 1) pixels grouped with
// 8-neighbours; smallest area first, ties in scan order.
std::vector<Place> places(const GrayMap& mask, uint32_t radius);

// Colours are three floats per pixel, row-major, display-encoded 0..1; a
// hole value above 0.5 is hole.

// Every hole pixel within `limit` city-block steps of a non-hole pixel of
// the crop, and at least one hole pixel.
bool is_thin_hole(std::span<const float> hole, uint32_t w, uint32_t h, int32_t limit);

// Hole pixels interpolated across four axes from the nearest border pixels,
// then smoothed; a new copy.
std::vector<float> fill_thin_local(std::span<const float> colours, std::span<const float> hole,
                                   uint32_t w, uint32_t h, int32_t limit);

// Keeps the luma of each hole pixel and takes its chroma from the blurred
// chroma of the whole crop.
void calm_colour(std::vector<float>& fill, std::span<const float> hole, uint32_t w, uint32_t h,
                 float sigma);

inline constexpr uint32_t kGrainSide = 48;
inline constexpr uint32_t kGrainCell = 24;

// The fine detail of the quietest hole-free 48 x 48 window of a crop.
struct Grain {
  std::vector<float> samples;  // 48 x 48 RGB, each within -0.08..0.08
  uint32_t seed = 0;

  static std::optional<Grain> make(std::span<const float> colours, std::span<const float> hole,
                                   uint32_t w, uint32_t h, uint32_t seed, float scale);
  // The sample at picture pixel (x, y): 24 x 24 cells, each a window of the
  // grain placed and mirrored by the seed and the cell.
  std::array<float, 3> at(uint32_t x, uint32_t y) const;
};

}  // namespace quenlory::ai::inpaint_fill
