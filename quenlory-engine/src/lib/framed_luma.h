// The working picture's encoded luma four rows a texel, made from the
// uploaded picture through the render's geometry: a tool whose preparation
// reads only that luma can then share the geometry pass's run.
#pragma once

#include "engine/engine.h"
#include "lib/joined_pass.h"

namespace quenlory {

// Engine::smooth_moments of the picture the opening pass makes, in the
// reach of half-float rounding of that picture.
GpuTex framed_luma4(Engine& e, gpu::CommandEncoder& encoder, const OpeningPass& opening);

}  // namespace quenlory
