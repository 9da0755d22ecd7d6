// The lumas the light stars' ring reads, four pixels a texel.
#include "special/star_lumas.h"

#include <cmath>

#include "engine/shaders.h"

namespace quenlory::special {

uint32_t lumas_margin(float ring) {
  const uint32_t m = uint32_t(std::ceil(std::fabs(ring))) + 2;
  return m + m % 2;
}

GpuTex ring_lumas(Chain& c, float ring) {
  const uint32_t m = lumas_margin(ring);
  PassUniforms u = sized(c.w, c.h);
  u.p0[0] = float(m);
  // Wide enough for the 4 x 4 pixels read around the farthest ring points.
  GpuTex out = c.e.acquire_target((c.w + 2 * m + 2) / 2, (c.h + 2 * m + 2) / 2,
                                  gpu::TextureFormat::Rgba32Float);
  c.e.run_pass(c.enc, "c_star_lumas", shaders::body("c_star_lumas"), out, c.src, nullptr, nullptr,
               nullptr, u);
  return out;
}

}  // namespace quenlory::special
