// The wide blur of the creative, blur and body chains with a box shrink in
// place of its full-size pre-blur.
#include <algorithm>
#include <cmath>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "special/chain_kit.h"

namespace quenlory::special {

GpuTex reduced_wide_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                         float radius) {
  const float f = std::ceil(radius * 0.125f);
  if (e.full_size_blurs || radius <= 10 || f <= 1) return wide_blur(e, encoder, source, radius);
  const uint32_t fi = uint32_t(f);
  const uint32_t sw = std::max(source.width / fi, 1u), sh = std::max(source.height / fi, 1u);
  // Each texel of the copy is the mean of the f x f pixels around the one
  // wide_blur's copy samples.
  PassUniforms u;
  u.p0 = {f, 0, float(source.width) / float(sw), float(source.height) / float(sh)};
  GpuTex small = e.acquire_target(sw, sh, kF16);
  e.run_pass(encoder, "blur_down", shaders::body("blur_down"), small, source, nullptr, nullptr,
             nullptr, u);
  // wide_blur's spread: its radius, the pre-blur of f / 2 (at most 10) and,
  // for even f, the half-pixel step of the bilinear copy; the box gave f^2 / 12.
  const float pre = std::min(f / 2, 10.0f);
  const float step = std::fmod(f, 2.0f) == 0 ? 0.25f : 0.0f;
  const float spread = std::max(radius * radius + pre * pre + step - f * f / 12, 0.25f);
  GpuTex out = e.gauss(encoder, small, std::sqrt(spread) / f);
  e.release_target(std::move(small));
  return out;
}

}  // namespace quenlory::special
