// The twist blur's two passes, the first drawn only where the last one
// reads it.
#pragma once

#include <array>
#include <optional>

#include "special/chain_kit.h"

namespace quenlory::special {

// One texel a block of 16 x 16 pixels, 1 where no pixel within `reach`
// pixels of the block is turned by the last pass: it keeps `subject` whole
// or lies within `still` pixels of `centre` (fractions of the picture).
GpuTex twist_hold(const Chain& c, const GpuTex& subject, float reach, std::array<float, 2> centre,
                  float still);

// The twist of `base` about `centre`, the last pass keeping `subject` sharp;
// `spent` goes back to the pool once the passes that read it have run.
// Unless `everywhere`, the first pass turns only the pixels the last one
// reads.
GpuTex twist_blur(const Chain& c, const GpuTex& base, std::optional<GpuTex>& spent,
                  const GpuTex* subject, std::array<float, 2> centre, float focus,
                  bool everywhere = false);

}  // namespace quenlory::special
