// The motion blur's streaks, the first drawn only where the last one reads
// it.
#pragma once

#include <optional>

#include "special/chain_kit.h"

namespace quenlory::special {

// `length` pixels of motion at angle `theta` (radians) over `base`, the last
// pass keeping `subject` sharp; `spent` goes back to the pool once the first
// pass has read it. Unless `everywhere`, a first pass of two is drawn only
// where the last one reads it.
GpuTex motion_blur(Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                   const GpuTex* subject, float theta, float length, bool everywhere = false);

}  // namespace quenlory::special
