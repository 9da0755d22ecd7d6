// Motion's two streaks along the rows, the first made 8 pixels a fragment.
#pragma once

#include <optional>

#include "special/chain_kit.h"

namespace quenlory::special {

// The two streaks of `length` pixels along the rows (dx = +-1, dy = 0) over
// `base`, the last keeping `subject` sharp, or nothing when the streak does
// not lie along a row or its last one reaches past 2 texels. `spent` goes
// back to the pool once the first pass has read it. Unless `everywhere`, the
// first pass is drawn only where the last one reads it.
std::optional<GpuTex> row_streaks(Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                                  const GpuTex& subject, float dx, float dy, float length,
                                  bool everywhere);

}  // namespace quenlory::special
