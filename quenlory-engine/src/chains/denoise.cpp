// The denoise chain: the picture in Lab, up to three edge-stopping rounds of
// growing step (those that would fall below half an output pixel left out),
// and the recombination that keeps structured detail.
#include <algorithm>
#include <cmath>

#include "chains/chain_kit.h"

namespace quenlory::chains {

std::optional<GpuTex> denoise(EditContext& c, GpuTex out) {
  if (c.u.p0[0] == 0 && c.u.p0[2] == 0) return pass_through(c, std::move(out));
  Engine& e = c.engine;
  constexpr std::pair<float, float> kRounds[] = {{1, 1.0f}, {2, 0.78f}, {4, 0.58f}};
  const float s = std::clamp(e.scale, 0.0001f, 1.0f);
  GpuTex lab = pass_of(c, "dn_in", c.source, nullptr, nullptr, nullptr, c.u);
  for (const auto& [factor, weight] : kRounds) {
    if (!(s * factor > 0.45f)) continue;
    PassUniforms ur = c.u;
    ur.p0 = {std::max(s * factor, 1.0f), c.u.p0[0], c.u.p0[2], weight};
    // A whole step reads texels, not filtered samples.
    const float step = ur.p0[0];
    const shaders::Variant v =
        step == std::round(step)
            ? shaders::variant("dn_round", shaders::body("dn_round"), {"DN_WHOLE"})
            : shaders::Variant{"dn_round", shaders::body("dn_round")};
    GpuTex next = e.acquire_target(lab.width, lab.height, gpu::TextureFormat::Rgba16Float);
    e.run_pass(c.encoder, v.pass, v.text, next, lab, nullptr, nullptr, nullptr, ur);
    e.release_target(std::move(lab));
    lab = std::move(next);
  }
  const GpuTex& last = c.keep(std::move(lab));
  return finish(c, "t_denoise", std::move(out), &last, nullptr, nullptr, c.u);
}

}  // namespace quenlory::chains
