// The supercontrast chain: the encoded luma smoothed at a small and a large
// scale from one set of moments, then the banded local contrast.
#include "chains/chain_kit.h"

namespace quenlory::chains {

std::optional<GpuTex> supercontrast(EditContext& c, GpuTex out) {
  Engine& e = c.engine;
  GpuTex moments = e.smooth_moments(c.encoder, c.source);
  const GpuTex& b1 = c.keep(e.guided_smooth(c.encoder, c.source, moments, c.R * 0.006f, 0.02f));
  const GpuTex& b2 = c.keep(e.guided_smooth(c.encoder, c.source, moments, c.R * 0.03f, 0.015f));
  e.release_target(std::move(moments));
  return finish(c, "t_supercontrast", std::move(out), &b1, &b2, nullptr, c.u);
}

}  // namespace quenlory::chains
