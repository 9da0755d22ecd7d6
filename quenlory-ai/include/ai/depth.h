// Depth map steps around the monocular depth model "depth-small.onnx".
#pragma once

#include <cstddef>
#include <span>
#include <utility>

#include "ai/runtime.h"

namespace quenlory::ai::depth {

// Cut down to multiples of 14, never below 14.
std::pair<size_t, size_t> model_size(size_t w, size_t h);
// Larger output means nearer: 0 nearest, 255 farthest; flat gives 255.
GrayMap to_depth_map(std::span<const float> values, uint32_t width, uint32_t height);

}  // namespace quenlory::ai::depth
