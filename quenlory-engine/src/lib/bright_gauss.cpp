// The Gaussian of the bright parts on the blur's reduced road, its shrink
// picking them.
#include "lib/bright_gauss.h"

#include <algorithm>
#include <cmath>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"

namespace quenlory {

namespace {
// Engine::gauss's reduced road: a copy shrunk f times with a margin of its
// kernel's widest reach, blurred so that the spread equals sigma once the
// shrink's box and the sampling back up (f^2 / 4 together) are counted in.
constexpr float kKeepTexels = 2.5f;
constexpr float kBoxShare = 0.25f;
constexpr uint32_t kMargin = uint32_t(2.4f * 2 * kKeepTexels) + 1;

// One direction of the blur of the copy, dropping its margin on that side.
GpuTex blur_dropping_margin(Engine& e, gpu::CommandEncoder& encoder, GpuTex in, bool across,
                            uint32_t keep, float sigma) {
  const float m = float(kMargin);
  PassUniforms u;
  u.p0 = across ? Vec4{1.0f / float(in.width), 0, sigma, 0}
                : Vec4{0, 1.0f / float(in.height), sigma, 0};
  u.p1 = across ? Vec4{m, 0, 0, 0} : Vec4{0, m, 0, 0};
  const shaders::Variant v =
      shaders::variant("gauss_crop", shaders::body("gauss"), {"GAUSS_CROP", "GAUSS_WHOLE"});
  GpuTex out = e.acquire_target(across ? keep : in.width, across ? in.height : keep,
                                gpu::TextureFormat::Rgba16Float);
  e.run_pass(encoder, v.pass, v.text, out, in, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(in));
  return out;
}
}  // namespace

GpuTex bright_gauss(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float mode,
                    float value, float sigma) {
  sigma = std::max(sigma, 0.5f);
  const uint32_t f = e.blur_factor(sigma);
  const uint32_t w = (source.width + f - 1) / f, h = (source.height + f - 1) / f;
  if (f == 1 || !box_shrink_apart(w + 2 * kMargin, h + 2 * kMargin, f)) {
    GpuTex bright = bright_mask(e, encoder, source, mode, value);
    GpuTex out = e.gauss(encoder, bright, sigma);
    e.release_target(std::move(bright));
    return out;
  }
  const float ff = float(f) * float(f);
  const float s = std::sqrt(std::max(sigma * sigma - ff * kBoxShare, ff)) / float(f);
  GpuTex small = box_shrink_bright(e, encoder, source, f, w, h, kMargin, mode, value);
  return blur_dropping_margin(
      e, encoder, blur_dropping_margin(e, encoder, std::move(small), true, w, s), false, h, s);
}

}  // namespace quenlory
