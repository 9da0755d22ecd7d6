// The golden hour chain: local mean and spread of the luma, then the warm
// low light.
#include "chains/chain_kit.h"

namespace quenlory::chains {

std::optional<GpuTex> golden(EditContext& c, GpuTex out) {
  GpuTex mo = pass_of(c, "ls_mom", c.source, nullptr, nullptr, nullptr, c.u);
  const GpuTex& gm = blurred(c, mo, c.R * 0.01f);
  c.engine.release_target(std::move(mo));
  return finish(c, "t_golden", std::move(out), &gm, nullptr, nullptr, c.u);
}

}  // namespace quenlory::chains
