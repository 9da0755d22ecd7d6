// The box-shrunk copy of a wide blur in two passes, rows first: a large
// shrink leaves the one-pass copy so few texels that most of the
// rasteriser's threads wait while a few of them read the whole picture.
#pragma once

#include <cstdint>

#include "engine/engine.h"

namespace quenlory {

// Whether the copy of source shrunk f times is better made in two passes.
bool box_shrink_apart(const GpuTex& source, uint32_t f);
// The same for a copy of w x h texels.
bool box_shrink_apart(uint32_t w, uint32_t h, uint32_t f);
// Each texel the mean of the f x f source pixels around the one it stands
// for, as "blur_down" makes it: the rows' means (kept in 32-bit floats),
// then the columns' means of those.
GpuTex box_shrink(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f);
// The same into w x h texels with a margin of `margin` texels on each side,
// the picture's edge pixels repeating outside it.
GpuTex box_shrink(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f,
                  uint32_t w, uint32_t h, uint32_t margin);
// The same of the source's bright parts, as bright_mask picks them with mode
// and value, picked as the rows are read: no full-size bright picture.
GpuTex box_shrink_bright(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f,
                         uint32_t w, uint32_t h, uint32_t margin, float mode, float value);
// The same of the colour without its highlights, as "light_wide" makes it.
GpuTex box_shrink_light_wide(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                             uint32_t f, uint32_t w, uint32_t h, uint32_t margin);

}  // namespace quenlory
