// AI enlarge: overlapping 192-pixel tiles through a 4x model, blended with
// ramped weights, scaled to 2x, 4x or 6x and pulled back to the photo.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "ai/runtime.h"

namespace quenlory::ai::enlarge {

inline constexpr uint32_t kTile = 192;
inline constexpr uint32_t kStep = 168;
inline constexpr size_t kModelValues = size_t(3) * 768 * 768;

struct Enlarged {
  std::vector<float> pixels;  // RGBA, alpha 1
  uint32_t width = 0;
  uint32_t height = 0;
};

// Takes a planar 3 x n x n tile and gives the model's planar output.
using TileRunner = std::function<AiResult<std::vector<float>>(std::span<const float>, uint32_t n)>;

struct Span {
  uint32_t start = 0;
  uint32_t extent = 0;
};
// The tiles along an axis of `extent` input pixels.
std::vector<Span> tile_spans(uint32_t extent);

// `pixels` are display-encoded RGBA; alpha is not read.
AiResult<Enlarged> enlarge_with(const TileRunner& run, std::span<const float> pixels,
                                uint32_t width, uint32_t height, uint8_t factor);

// Bilinear resize of all four channels.
std::vector<float> resize_bilinear(std::span<const float> pixels, uint32_t sw, uint32_t sh,
                                   uint32_t dw, uint32_t dh);

}  // namespace quenlory::ai::enlarge
