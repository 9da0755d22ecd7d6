// Pulling an AI enlargement back to the photo it came from: soft per-pixel
// differences, then low-frequency colour gains measured in linear light.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quenlory::ai::enlarge_fix {

// One axis of a bilinear sample: the two neighbours and the weight of the
// second; u is clamped to 0..n - 1.
struct Tap {
  uint32_t i0 = 0;
  uint32_t i1 = 0;
  float f = 0.0f;
};
Tap tap(float u, uint32_t n);

// The bilinear mix of the four neighbours p(row, column).
inline float mix(const Tap& ty, const Tap& tx, float p00, float p01, float p10, float p11) {
  return (1.0f - ty.f) * ((1.0f - tx.f) * p00 + tx.f * p01) +
         ty.f * ((1.0f - tx.f) * p10 + tx.f * p11);
}

// Cells of the colour grid for a w x h source: 6 to 320 along the longer
// edge, never more than the source has pixels.
std::pair<uint32_t, uint32_t> grid_size(uint32_t w, uint32_t h);

// Mean linear-light RGB per cell of a gx x gy grid over display-encoded RGBA,
// each cell then averaged with its neighbours.
std::vector<float> linear_grid(std::span<const float> pixels, uint32_t width, uint32_t height,
                               uint32_t gx, uint32_t gy);

// Changes the red, green and blue of the W x H enlargement in place.
void keep_photo(std::span<const float> source, uint32_t w, uint32_t h, std::span<float> big,
                uint32_t W, uint32_t H);

}  // namespace quenlory::ai::enlarge_fix
