// The Gaussian of the bright parts on the blur's reduced road, its shrink
// picking them.
#include "lib/bright_gauss.h"

#include <algorithm>

#include "engine/chain_helpers.h"
#include "lib/box_shrink.h"
#include "lib/reduced_blur.h"

namespace quenlory {

GpuTex bright_gauss(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float mode,
                    float value, float sigma) {
  // Clamped before anything reads it, so the factor, the road and the full gauss all work from the
  // same sigma.
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  const ReducedRoad r = reduced_road(source, sigma, f);
  // The margins are drawn too, so they count: a copy 120 wide with margins of 8 is 136 texels, 3
  // tiles across instead of 2.
  if (f == 1 || !box_shrink_apart(r.w + 2 * r.margin, r.h + 2 * r.margin, f)) {
    GpuTex bright = bright_mask(e, encoder, source, mode, value);
    GpuTex out = e.gauss(encoder, bright, sigma);
    e.release_target(std::move(bright));
    return out;
  }
  // The copy must be made with the sizes and margin of the same r that the blur is then given.
  GpuTex small = box_shrink_bright(e, encoder, source, f, r.w, r.h, r.margin, mode, value);
  return blur_reduced_copy(e, encoder, std::move(small), r);
}

}  // namespace quenlory
