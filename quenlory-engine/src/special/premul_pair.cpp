/*
 * Weighs the picture by a mask and by its complement while shrinking it by f, in one pass with two
 * targets that the caller then owns.
 */
#include "special/premul_pair.h"

#include <algorithm>
#include <string>

#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/two_target_pass.h"

namespace quenlory::special {

std::optional<std::pair<GpuTex, GpuTex>> premul_pair(const Chain& c, const GpuTex& mask,
                                                     uint32_t f) {
  if (f < 2 || c.e.full_size_blurs || box_shrink_apart(c.src, f)) return std::nullopt;
  // The division rounds down, so the true ratios go to the shader beside f: 1001 pixels by 4 give
  // 250 texels and a ratio of 4.004.
  const uint32_t sw = std::max(c.w / f, 1u), sh = std::max(c.h / f, 1u);
  PassUniforms u = c.base;
  u.p1 = {float(f), float(c.w) / float(sw), float(c.h) / float(sh), 0};
  GpuTex fg = c.e.acquire_target(sw, sh, kF16), bg = c.e.acquire_target(sw, sh, kF16);
  const std::string shrink = "PAIR_F " + std::to_string(f);
  const shaders::Variant v =
      shaders::variant("p_premul_pair", shaders::body("p_premul_pair"), {shrink});
  run_pass_two(c.e, c.enc, v.pass, v.text, fg, bg, c.src, &mask, nullptr, nullptr, u);
  return std::pair{std::move(fg), std::move(bg)};
}

}  // namespace quenlory::special
