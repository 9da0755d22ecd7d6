// The twilight chain: the picture's small lights and their glow, the old
// horizon from the sky map, and the dusk sky and darkened land.
#include "chains/chain_kit.h"

namespace quenlory::chains {

std::optional<GpuTex> twilight(EditContext& c, GpuTex out) {
  Engine& e = c.engine;
  const GpuTex* sky = map_of(c, Aux::Sky);
  PassUniforms u2 = c.u;
  u2.flags[2] = sky ? 1.0f : 0.0f;
  GpuTex gs = blur_any(e, c.encoder, c.source, c.R * 0.01f);
  GpuTex lights = pass_of(c, "ls_tw_lights", c.source, sky, &gs, nullptr, u2);
  e.release_target(std::move(gs));
  GpuTex l1 = blur_any(e, c.encoder, lights, c.R * 0.004f);
  GpuTex l2 = blur_any(e, c.encoder, lights, c.R * 0.025f);
  e.release_target(std::move(lights));
  GpuTex horizon =
      pass_to(c, "ls_horizon", 1, 1, sky ? *sky : c.source, nullptr, nullptr, nullptr, u2);
  const GpuTex& glow = c.keep(pass_of(c, "ls_tw_glow", l1, &l2, &horizon, nullptr, u2));
  e.release_target(std::move(l1));
  e.release_target(std::move(l2));
  e.release_target(std::move(horizon));
  const GpuTex& gg = blurred(c, c.source, c.R * 0.03f);
  return finish(c, "t_twilight", std::move(out), sky, &glow, &gg, u2);
}

}  // namespace quenlory::chains
