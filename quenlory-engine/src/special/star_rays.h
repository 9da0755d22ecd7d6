// The light stars' rays, drawn only where some star lies within their
// length.
#pragma once

#include "special/chain_kit.h"

namespace quenlory::special {

// "c_star_rays" of the soft stars with its uniforms; everywhere: on every
// texel (the same picture, made the long way).
GpuTex star_rays(Chain& c, const GpuTex& soft, PassUniforms u, bool everywhere = false);

}  // namespace quenlory::special
