// The rays pass draws, in each block of texels, only the lines that may
// reach some star, from a block map of where the soft stars are.
#include "special/star_rays.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/shaders.h"
#include "special/portrait.h"

namespace quenlory::special {

namespace {
constexpr uint32_t kRayBlock = 16;
constexpr auto kF32 = gpu::TextureFormat::Rgba32Float;
}  // namespace

GpuTex soft_stars(Chain& c, const GpuTex& stars, float sigma) {
  sigma = std::max(sigma, 0.5f);
  const std::string reach = "KERNEL_RF " + std::to_string(int(std::ceil(2.4f * sigma)));
  const shaders::Variant v =
      shaders::variant("gauss", shaders::body("gauss"), {"GAUSS_WHOLE", reach});
  PassUniforms u = sized(stars.width, stars.height);
  u.p0 = {1.0f / float(stars.width), 0, sigma, 0};
  GpuTex across = c.e.acquire_target(stars.width, stars.height, kF16);
  c.e.run_pass(c.enc, v.pass, v.text, across, stars, nullptr, nullptr, nullptr, u);
  u.p0 = {0, 1.0f / float(stars.height), sigma, 0};
  GpuTex down = c.e.acquire_target(stars.width, stars.height, kF32);
  c.e.run_pass(c.enc, v.pass, v.text, down, across, nullptr, nullptr, nullptr, u);
  c.give(std::move(across));
  return down;
}

GpuTex star_rays(Chain& c, const GpuTex& soft, PassUniforms u, bool everywhere) {
  const std::string_view body = shaders::body("c_star_rays");
  // Each texel reads the soft copy up to 192 times, filtered: llvmpipe
  // filters 32-bit floats faster than half floats, by more than the copy.
  std::optional<GpuTex> copied;
  if (soft.format != kF32) {
    copied = c.e.acquire_target(soft.width, soft.height, kF32);
    const shaders::Variant copy = shaders::variant("copy", shaders::body("copy"), {"COPY_TEXEL"});
    c.e.run_pass(c.enc, copy.pass, copy.text, *copied, soft, nullptr, nullptr, nullptr, {});
  }
  const GpuTex& wide = copied ? *copied : soft;
  // In 32-bit floats: the final pass reads them back up faster so than
  // from half floats, by more than the wider writes cost.
  GpuTex rays = c.e.acquire_target(soft.width, soft.height, kF32);
  if (everywhere) {
    c.e.run_pass(c.enc, "c_star_rays", body, rays, wide, nullptr, nullptr, nullptr, u);
  } else {
    // The stars by blocks, each with the bilinear reads around its texels.
    GpuTex near =
        near_blocks(c.e, c.enc, soft, soft.width, soft.height, kRayBlock, 0, 0, NearOf::Colour);
    u.p1 = {float(kRayBlock), 0, 0, 0};
    GpuTex lines = c.e.acquire_target(near.width, near.height, kF16);
    c.e.run_pass(c.enc, "c_star_ray_lines", shaders::body("c_star_ray_lines"), lines, near, nullptr,
                 nullptr, nullptr, u);
    c.give(std::move(near));
    const shaders::Variant v = shaders::variant("c_star_rays", body, {"C_RAYS_LINES"});
    c.e.run_pass(c.enc, v.pass, v.text, rays, wide, &lines, nullptr, nullptr, u);
    c.give(std::move(lines));
  }
  if (copied) c.give(std::move(*copied));
  return rays;
}

}  // namespace quenlory::special
