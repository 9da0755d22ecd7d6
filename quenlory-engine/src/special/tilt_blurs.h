// The tilt-shift blur's narrow and wide blurs, each pass drawn only where a
// later one reads it.
#pragma once

#include <optional>

#include "special/chain_kit.h"
#include "special/read_grid.h"

namespace quenlory::special {

// With `half`, the narrow blur is the left half of its texture
// (run_gauss_half).
struct TiltBlurs {
  std::optional<GpuTex> narrow, wide;
  bool half = false;
};

// wide_blur of the chain's source by a narrow radius of at most ten pixels
// and by a wide one, read by the tilt pass in the blocks marked on grids of
// the picture; a blur nothing reads is not made. Where Engine::gauss shrinks
// the narrow one's copy and the wide one would shrink at least as much, both
// blur that copy, each by the sigma that gives it its own spread, and their
// passes draw only the blocks that the passes after them read.
TiltBlurs tilt_blurs(const Chain& c, float narrow, float wide, const ReadGrid& narrow_reads,
                     const ReadGrid& wide_reads);

}  // namespace quenlory::special
