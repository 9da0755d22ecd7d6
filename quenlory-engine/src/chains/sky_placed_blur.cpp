// The blurred sky placement of the sky chain, drawn at its blur's reduced
// size where the blur allows.
#include "chains/sky_placed_blur.h"

#include <algorithm>
#include <cmath>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"

namespace quenlory::chains {

GpuTex placed_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& picture,
                   const GpuTex& sky, const GpuTex& st, PassUniforms u, float radius, float texels,
                   const std::function<GpuTex(const GpuTex&)>& blur) {
  const uint32_t wide = wide_shrink(radius);
  // Without margins the copy's edges stray: narrow blurs shrink it twice at most.
  const uint32_t narrow =
      std::min(uint32_t(std::max(std::floor(radius / std::hypot(texels, 0.5f)), 1.0f)), 2u);
  const uint32_t f = e.full_size_blurs ? 1 : wide ? wide : narrow;
  const auto place = [&](uint32_t w, uint32_t h) {
    GpuTex t = e.acquire_target(w, h, gpu::TextureFormat::Rgba16Float);
    e.run_pass(encoder, "sky_place", shaders::body("sky_place"), t, picture, &sky, &st, nullptr, u);
    return t;
  };
  if (f == 1) {
    GpuTex placed = place(picture.width, picture.height);
    GpuTex out = blur(placed);
    e.release_target(std::move(placed));
    return out;
  }
  // wide_copy's size for wide blurs; the nearest otherwise.
  const auto side = [&](uint32_t n) {
    return std::max(wide ? n / f : uint32_t(std::lround(float(n) / float(f))), 1u);
  };
  const uint32_t w = side(picture.width), h = side(picture.height);
  u.p4[1] = float(picture.width) / float(w);
  GpuTex small = place(w, h);
  // Less the copy's own spread, as Engine::gauss's reduced road counts it.
  const float ff = float(f * f);
  GpuTex out =
      wide ? wide_blur_of_copy(e, encoder, small, f, radius)
           : e.gauss(encoder, small,
                     std::sqrt(std::max(radius * radius - 0.25f * ff, 0.25f * ff)) / float(f));
  e.release_target(std::move(small));
  return out;
}

}  // namespace quenlory::chains
