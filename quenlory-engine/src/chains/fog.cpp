// The fog and relight chains: the depth map snapped to the picture's edges
// (the top of the frame counts as far without one), then the tool's pass.
#include "chains/chain_kit.h"

namespace quenlory::chains {

namespace {
const GpuTex* depth_guide(EditContext& c, PassUniforms& u2) {
  const GpuTex* depth = map_of(c, Aux::Depth);
  u2.flags[2] = depth ? 1.0f : 0.0f;
  if (!depth) return nullptr;
  return &c.keep(c.engine.guided_map(c.encoder, *depth, c.source, c.R * 0.004f, 0.0008f));
}
}  // namespace

std::optional<GpuTex> fog(EditContext& c, GpuTex out) {
  PassUniforms u2 = c.u;
  const GpuTex* g = depth_guide(c, u2);
  const GpuTex& air = c.keep(c.engine.air_light(c.encoder, c.source, u2));
  return finish(c, "t_fog", std::move(out), g, &air, nullptr, u2);
}

std::optional<GpuTex> relight(EditContext& c, GpuTex out) {
  PassUniforms u2 = c.u;
  const GpuTex* g = depth_guide(c, u2);
  return finish(c, "t_relight", std::move(out), g, nullptr, nullptr, u2);
}

}  // namespace quenlory::chains
