// Fitting pictures to the device's texture limit.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace quenlory::limits {

// Area-average shrink of RGBA floats, rows as jobs on the worker pool.
std::vector<float> downscale_rgba(std::span<const float> pixels, uint32_t width, uint32_t height,
                                  uint32_t new_width, uint32_t new_height);

// The size a w x h picture takes under a limit: unchanged when it fits, else
// scaled so the long side is the limit, each side rounded and kept in 1 ... limit.
std::pair<uint32_t, uint32_t> fit_to_limit(uint32_t width, uint32_t height, uint32_t limit);

}  // namespace quenlory::limits
