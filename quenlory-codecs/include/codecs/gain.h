// Gain PNG files: per pixel and channel, how many stops one picture is
// brighter than another, as 16-bit RGBA (0 is -4 stops, 65535 is +4).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::gain {

struct GainValues {
  uint32_t width = 0, height = 0;
  std::vector<float> values;  // RGBA: stops in R, G, B; 1 in A
};

// Gains of `second` over `first`, clamped to -range..+range stops.
CodecResult<void> write_gain_png(const std::string& path, const LinearImage& first,
                                 const LinearImage& second, float range);
CodecResult<GainValues> read_gain_png(const std::string& path);

}  // namespace quenlory::gain
