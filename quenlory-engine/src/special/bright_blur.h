// The wide blur of the picture's bright parts with their mode compiled into
// the shrink that picks them.
#pragma once

#include <optional>
#include <utility>

#include "engine/engine.h"
#include "lib/side_parts.h"

namespace quenlory::special {

// bright_wide_blur(source, mode, value, radius) for mode 0 to 3: the same
// pixels, without the other modes' branches that llvmpipe runs when the
// mode is a uniform.
GpuTex bright_blur(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode, float value,
                   float radius);
// bright_gauss(source, mode, value, sigma) for mode 0 to 3, the same pixels
// with the mode compiled into the shrink's rows pass where the road has
// one.
GpuTex bright_gauss_of(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source, int mode,
                       float value, float sigma);

// bright_gauss_of with `beside`, a pass into 32-bit floats at the top-left
// corner of its own target, drawn in one render pass with the shrink's rows
// where the road has them: the blur and a target holding what `beside`
// draws there, or none (then `beside` is left to the caller).
std::pair<GpuTex, std::optional<GpuTex>> bright_gauss_beside(Engine& e, gpu::CommandEncoder& enc,
                                                             const GpuTex& source, int mode,
                                                             float value, float sigma,
                                                             const SidePart& beside);

}  // namespace quenlory::special
