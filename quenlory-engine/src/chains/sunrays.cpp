// The sun rays chain: how open each place is to the sun, a ray march towards
// it on a buffer of 512 pixels' long side, then the rays, disc and glow.
#include <algorithm>
#include <cmath>

#include "chains/chain_kit.h"

namespace quenlory::chains {

std::optional<GpuTex> sunrays(EditContext& c, GpuTex out) {
  Engine& e = c.engine;
  const GpuTex* sky = map_of(c, Aux::Sky);
  const GpuTex* subject = map_of(c, Aux::Subject);
  if (!subject) subject = map_of(c, Aux::Person);
  const GpuTex* depth = map_of(c, Aux::Depth);
  const float f = 512.0f / std::max(c.R, 1.0f);
  const uint32_t w = uint32_t(std::max(std::round(f * float(c.source.width)), 1.0f));
  const uint32_t h = uint32_t(std::max(std::round(f * float(c.source.height)), 1.0f));
  PassUniforms us;
  us.size = c.u.size;
  us.p0 = {0.46f, 0.8025f, 0, 0};
  us.flags = {0, 0, sky ? 1.0f : 0.0f, subject ? 1.0f : 0.0f};
  GpuTex open = pass_to(c, "ls_sun_open", w, h, c.source, sky, subject, nullptr, us);
  us.p0 = {c.u.p1[0], c.u.p1[1], c.u.p1[3], 0};
  us.flags = {0, 0, depth ? 1.0f : 0.0f, 0};
  const GpuTex& march = c.keep(pass_to(c, "ls_sun_march", w, h, open, depth, nullptr, nullptr, us));
  e.release_target(std::move(open));
  PassUniforms u2 = c.u;
  u2.p2 = {0.46f, 0.8025f, 0, 0};
  u2.flags = {0, sky ? 1.0f : 0.0f, 1, subject ? 1.0f : 0.0f};
  return finish(c, "t_sunrays", std::move(out), &march, sky, subject, u2);
}

}  // namespace quenlory::chains
