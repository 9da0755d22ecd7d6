// The light stars' rays, each line drawn only where some star lies along
// it.
#pragma once

#include "special/chain_kit.h"

namespace quenlory::special {

// "c_star_rays" of the soft stars with its uniforms; everywhere: on every
// texel (the same picture, made the long way). Soft stars in half floats
// are read from a 32-bit copy; the rays come in 32-bit floats.
GpuTex star_rays(Chain& c, const GpuTex& soft, PassUniforms u, bool everywhere = false);
// Engine::gauss of the stars by a sigma it blurs at their size, up to 10,
// its second direction written in 32-bit floats, as the rays read them.
GpuTex soft_stars(Chain& c, const GpuTex& stars, float sigma);

}  // namespace quenlory::special
