// Work at a reduced size: the box-mean shrink of a display RGB buffer, a
// running-sum box filter, and the rebuild of a full-size result from a
// model's reduced result with the photo's own detail put back through a
// guided filter.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace quenlory::ai::half {

struct DetailSettings {
  uint32_t radius = 2;  // the guided filter's box radius
  float gain = 30.0f;
  float low = 0.5f;  // clamp range of the noise factor
  float high = 4.0f;
};

// Interleaved RGB, each output pixel the plain mean of its source block.
std::vector<float> shrink(std::span<const float> rgb, uint32_t width, uint32_t height,
                          uint32_t new_width, uint32_t new_height);

// Mean over a (2 radius + 1) square window, edges clamped.
std::vector<float> box_blur(std::span<const float> map, uint32_t width, uint32_t height,
                            uint32_t radius);

// The full-size RGB rebuilt from the model's reduced result plus the detail
// of `full` that the filter judges to be more than noise.
std::vector<float> restore_detail(std::span<const float> full, uint32_t width, uint32_t height,
                                  std::span<const float> reduced_input,
                                  std::span<const float> reduced_result, uint32_t reduced_width,
                                  uint32_t reduced_height, const DetailSettings& settings);
// restore_detail handing each finished row, `width` RGB values, to
// `row(y, values)` instead of keeping it; rows come from several threads at once.
void restore_detail_rows(std::span<const float> full, uint32_t width, uint32_t height,
                         std::span<const float> reduced_input,
                         std::span<const float> reduced_result, uint32_t reduced_width,
                         uint32_t reduced_height, const DetailSettings& settings,
                         const std::function<void(uint32_t, const float*)>& row);

}  // namespace quenlory::ai::half
