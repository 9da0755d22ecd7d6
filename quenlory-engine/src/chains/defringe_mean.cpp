// The edge-free Lab mean of the defringe: its shrunk copy for the reduced
// road of Engine::gauss made by "lf_lab" itself (LAB_DOWN), laid out as
// "blur_down" lays it, then that road's blurs.
#include "chains/defringe_mean.h"

#include <algorithm>
#include <string>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/reduced_blur.h"

namespace quenlory::chains {

GpuTex edge_free_mean(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture,
                      const GpuTex& range, float sigma) {
  constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  const ReducedRoad r = reduced_road(picture, sigma, f);
  const uint32_t w = r.w + 2 * r.margin, h = r.h + 2 * r.margin;
  // Engine::gauss's other roads blur the full-size Lab picture.
  if (f == 1 || box_shrink_apart(w, h, f)) {
    GpuTex lab = e.acquire_target(picture.width, picture.height, kF16);
    e.run_pass(encoder, "lf_lab", shaders::body("lf_lab"), lab, picture, &range, nullptr, nullptr,
               PassUniforms{});
    GpuTex mean = blur_any(e, encoder, lab, sigma);
    e.release_target(std::move(lab));
    return mean;
  }
  const shaders::Variant down =
      shaders::variant("lf_lab", shaders::body("lf_lab"), {"LAB_DOWN " + std::to_string(f)});
  PassUniforms u;
  u.p1 = {float(f), float(picture.width) / float(r.w), float(picture.height) / float(r.h),
          float(r.margin)};
  GpuTex small = e.acquire_target(w, h, kF16);
  e.run_pass(encoder, down.pass, down.text, small, picture, &range, nullptr, nullptr, u);
  return blur_reduced_copy(e, encoder, std::move(small), r);
}

}  // namespace quenlory::chains
