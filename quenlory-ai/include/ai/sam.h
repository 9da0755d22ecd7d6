// Click-to-select: the per-photo embedding of the image encoder and the
// per-click mask of the prompt decoder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ai/runtime.h"

namespace quenlory::ai {

struct SamEmbedding {
  std::vector<int64_t> dims;
  std::vector<float> values;
  std::vector<float> picture;  // the encoder's input, RGB 0..1, W' x H'
  uint32_t width = 0;          // the picture that was encoded
  uint32_t height = 0;
};

struct SamPoint {
  float x = 0;  // fractions of the picture
  float y = 0;
  bool positive = true;
};

namespace sam {

// The encoder size: longer side 1024.
std::pair<size_t, size_t> encoder_size(uint32_t width, uint32_t height);
size_t pick_mask(std::span<const float> scores, std::span<const float> masks, bool single_click);
// One 256 x 256 logit mask to probabilities at width x height.
std::vector<float> upsample_logits(std::span<const float> grid, size_t width, size_t height,
                                   size_t valid_width, size_t valid_height);
// 0 at or below 0.12, 1 at or above 0.88, smooth in between.
float soft_threshold(float v);
// Click coordinates in encoder pixels with labels, plus the no-box marker.
void point_inputs(const std::vector<SamPoint>& points, size_t w, size_t h,
                  std::vector<float>& coords, std::vector<float>& labels);

}  // namespace sam
}  // namespace quenlory::ai
