// The sky chain's narrow blur: at full size its blur down makes two rows a
// texel, with the taps and weights of Engine::gauss's whole-texel kernel.
#include "chains/sky_narrow.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"

namespace quenlory::chains {

NarrowBlur narrow_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& seen, float sigma) {
  sigma = std::max(sigma, 0.5f);
  const int rf = int(std::ceil(2.4f * sigma));
  if (e.blur_factor(sigma) > 1 || rf > 24) return {blur_any(e, encoder, seen, sigma), false};
  const std::string reach = "KERNEL_RF " + std::to_string(rf);
  PassUniforms u;
  u.p0 = {1.0f / float(seen.width), 0, sigma, 0};
  const shaders::Variant across =
      shaders::variant("gauss", shaders::body("gauss"), {"GAUSS_WHOLE", reach});
  GpuTex rows = e.acquire_target(seen.width, seen.height, gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, across.pass, across.text, rows, seen, nullptr, nullptr, nullptr, u);
  const shaders::Variant down =
      shaders::variant("sky_narrow", shaders::body("sky_narrow"), {reach});
  GpuTex out = e.acquire_target(seen.width, (seen.height + 1) / 2, gpu::TextureFormat::Rgba32Float);
  e.run_pass(encoder, down.pass, down.text, out, rows, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(rows));
  return {std::move(out), true};
}

}  // namespace quenlory::chains
