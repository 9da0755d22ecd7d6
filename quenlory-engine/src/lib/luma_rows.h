// The picture's luma kept four rows a texel with edge rows around it, from
// which sharpen's blur and its ring's range are made instead of the picture.
#pragma once

#include "engine/engine.h"

namespace quenlory {

// The luma of the colour clamped at 0, as "luma_down4" (LUMA_ROWS) lays it
// out: the source's width, texel row g holding rows 4g - 4 ... 4g - 1
// clamped to the picture, ceil(height / 4) + 2 texel rows.
GpuTex luma_rows(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source);

// Whether luma_rows_blur reaches no further than the rows hold.
bool rows_blur_fits(float sigma);

// The Gaussian at sigma of the rows' luma, laid out as luma_blur's
// (w x ceil(h / 4), rows 4y ... 4y + 3 in texel y) for a w x h picture, and
// the range of each pixel's ring of radius 1.5 as "luma_down4" (LUMA_RING)
// keeps it, in the same layout.
struct RowsBlur {
  GpuTex blur, range;
};
RowsBlur luma_rows_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& rows, uint32_t w,
                        uint32_t h, float sigma);

}  // namespace quenlory
