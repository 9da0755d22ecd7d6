// How sharply a depth map steps between neighbouring texels.
#pragma once

#include <optional>

#include "engine/engine.h"

namespace quenlory::chains {

// The largest difference between a texel of the one-channel half-float
// texture and any of its eight neighbours, read back once the commands so
// far are sent; none when the read fails.
std::optional<float> largest_step(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& r16);

}  // namespace quenlory::chains
