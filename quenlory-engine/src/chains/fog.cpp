// The fog and relight chains: the depth map snapped to the picture's edges
// (the top of the frame counts as far without one), then the tool's pass.
#include "chains/chain_kit.h"
#include "chains/depth_guide.h"

namespace quenlory::chains {

std::optional<GpuTex> fog(EditContext& c, GpuTex out) {
  PassUniforms u2 = c.u;
  const DepthGuide g = depth_guide(c);
  u2.flags[2] = g.flag;
  u2.p6[0] = g.sigma;
  const GpuTex& air = c.keep(c.engine.air_light(c.encoder, c.source, u2));
  return finish(c, "t_fog", std::move(out), g.tex, &air, nullptr, u2);
}

std::optional<GpuTex> relight(EditContext& c, GpuTex out) {
  PassUniforms u2 = c.u;
  const DepthGuide g = depth_guide(c);
  u2.flags[2] = g.flag;
  u2.p6[0] = g.sigma;
  return finish(c, "t_relight", std::move(out), g.tex, nullptr, nullptr, u2);
}

}  // namespace quenlory::chains
