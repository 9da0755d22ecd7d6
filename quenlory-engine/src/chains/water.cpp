// The water chain: the water map snapped to the picture's edges, optional
// smoothing blurs, then the recolouring.
#include "chains/chain_kit.h"

namespace quenlory::chains {

std::optional<GpuTex> water(EditContext& c, GpuTex out) {
  const GpuTex* map = map_of(c, Aux::Water);
  if (!map) return pass_through(c, std::move(out));
  const GpuTex& wm = c.keep(c.engine.guided_map(c.encoder, *map, c.source, c.R * 0.004f, 0.001f));
  const float sm = c.u.p0[2];
  const GpuTex* b1 = nullptr;
  const GpuTex* b2 = nullptr;
  if (sm != 0) {
    b1 = &blurred(c, c.source, c.R * 0.006f * sm);
    b2 = &blurred(c, c.source, c.R * 0.02f * sm);
  }
  return finish(c, "t_water", std::move(out), &wm, b1, b2, c.u);
}

}  // namespace quenlory::chains
