// The motion blur's streaks, the first drawn only where the last one reads
// it.
#pragma once

#include <optional>
#include <vector>

#include "special/chain_kit.h"

namespace quenlory::special {

// The areas, in blocks, within `reach` pixels of a pixel `subject` does not
// keep whole, which a streak kept by it reads; nothing when they cannot be
// told.
std::optional<std::vector<gpu::PixelRect>> unkept_reach(const Chain& c, const GpuTex& subject,
                                                        float reach);

// `length` pixels of motion at angle `theta` (radians) over `base`, the last
// pass keeping `subject` sharp; `spent` goes back to the pool once the first
// pass has read it. Unless `everywhere`, a first pass of two is drawn only
// where the last one reads it.
GpuTex motion_blur(Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                   const GpuTex* subject, float theta, float length, bool everywhere = false);

}  // namespace quenlory::special
