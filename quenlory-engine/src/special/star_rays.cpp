// The rays pass over the texels near some star, from a block map of where
// the soft stars are.
#include "special/star_rays.h"

#include <cmath>

#include "engine/shaders.h"
#include "special/portrait.h"

namespace quenlory::special {

namespace {
constexpr uint32_t kRayBlock = 16;
}  // namespace

GpuTex star_rays(Chain& c, const GpuTex& soft, PassUniforms u, bool everywhere) {
  const std::string_view body = shaders::body("c_star_rays");
  // Each texel reads the soft copy up to 192 times, filtered: llvmpipe
  // filters 32-bit floats faster than half floats, by more than the copy.
  GpuTex wide = c.e.acquire_target(soft.width, soft.height, gpu::TextureFormat::Rgba32Float);
  const shaders::Variant copy = shaders::variant("copy", shaders::body("copy"), {"COPY_TEXEL"});
  c.e.run_pass(c.enc, copy.pass, copy.text, wide, soft, nullptr, nullptr, nullptr, {});
  GpuTex rays = c.e.acquire_target(soft.width, soft.height, kF16);
  if (everywhere) {
    c.e.run_pass(c.enc, "c_star_rays", body, rays, wide, nullptr, nullptr, nullptr, u);
  } else {
    // Each ray reads p0.z texels out, bilinearly.
    const float reach = std::ceil(std::fabs(u.p0[2])) + 2;
    GpuTex near = near_blocks(c.e, c.enc, soft, soft.width, soft.height, kRayBlock, reach, reach,
                              NearOf::Colour);
    u.p1 = {float(kRayBlock), 0, 0, 0};
    const shaders::Variant v = shaders::variant("c_star_rays", body, {"C_RAYS_NEAR"});
    c.e.run_pass(c.enc, v.pass, v.text, rays, wide, &near, nullptr, nullptr, u);
    c.give(std::move(near));
  }
  c.give(std::move(wide));
  return rays;
}

}  // namespace quenlory::special
