// A Gaussian of the picture's luma alone, kept four rows a texel: the blur a
// pass needs when it reads only the luma of a whole-size blur.
#pragma once

#include "engine/engine.h"

namespace quenlory {

// The full-size blur at sigma of the luma, as "luma_down4" lays it
// out: the source's width, a quarter of its height (rounded up), rows 4y to
// 4y + 3 of the picture in texel row y. For sigmas Engine::gauss keeps at
// full size.
GpuTex luma_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma);

}  // namespace quenlory
