// The lumas the light stars' ring reads, four pixels a texel.
#include "special/star_lumas.h"

#include <cmath>

#include "engine/shaders.h"

namespace quenlory::special {

uint32_t lumas_margin(float ring) {
  const uint32_t m = uint32_t(std::ceil(std::fabs(ring))) + 2;
  return m + m % 2;
}

SidePart ring_lumas_part(const Chain& c, float ring) {
  const uint32_t m = lumas_margin(ring);
  PassUniforms u = sized(c.w, c.h);
  u.p0[0] = float(m);
  // Wide enough for the 4 x 4 pixels read around the farthest ring points.
  const gpu::PixelRect at = {0, 0, (c.w + 2 * m + 2) / 2, (c.h + 2 * m + 2) / 2};
  return {{"c_star_lumas", shaders::body("c_star_lumas")}, u, at, &c.src, std::nullopt, {}};
}

GpuTex ring_lumas(Chain& c, float ring) {
  const SidePart p = ring_lumas_part(c, ring);
  GpuTex out = c.e.acquire_target(p.at.width, p.at.height, gpu::TextureFormat::Rgba32Float);
  c.e.run_pass(c.enc, p.pass.pass, p.pass.text, out, c.src, nullptr, nullptr, nullptr, p.u);
  return out;
}

}  // namespace quenlory::special
