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

}  // namespace quenlory::special
