// The wide blur of the picture's bright parts with their mode compiled into
// the shrink that picks them.
#pragma once

#include "engine/engine.h"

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

}  // namespace quenlory::special
