// The two blurs many chains build on: a separable Gaussian and a guided
// filter in which the picture guides itself.
#include <algorithm>

#include "engine/engine.h"
#include "engine/shaders.h"

namespace quenlory {

GpuTex Engine::gauss(gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  sigma = std::clamp(sigma, 0.5f, 48.0f);
  const float w = float(source.width), h = float(source.height);
  const auto f16 = gpu::TextureFormat::Rgba16Float;
  GpuTex across = acquire_target(source.width, source.height, f16);
  GpuTex down = acquire_target(source.width, source.height, f16);
  const std::string_view body = shaders::body("gauss");
  PassUniforms u;
  u.p0 = {1.0f / w, 0, sigma, 0};
  run_pass(encoder, "gauss", body, across, source, nullptr, nullptr, nullptr, u);
  u.p0 = {0, 1.0f / h, sigma, 0};
  run_pass(encoder, "gauss", body, down, across, nullptr, nullptr, nullptr, u);
  release_target(std::move(across));
  return down;
}

GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source, float radius,
                             float eps) {
  const auto f16 = gpu::TextureFormat::Rgba16Float;
  const uint32_t w = source.width, h = source.height;
  PassUniforms none;
  GpuTex moments = acquire_target(w, h, f16);
  run_pass(encoder, "sm_prep", shaders::body("sm_prep"), moments, source, nullptr, nullptr, nullptr,
           none);
  GpuTex mean = gauss(encoder, moments, radius / 2);
  release_target(std::move(moments));

  GpuTex coef = acquire_target(w, h, f16);
  PassUniforms c;
  c.p0 = {eps, 0, 0, 0};
  run_pass(encoder, "sm_coef", shaders::body("sm_coef"), coef, mean, nullptr, nullptr, nullptr, c);
  release_target(std::move(mean));
  GpuTex k = gauss(encoder, coef, radius / 2);
  release_target(std::move(coef));

  GpuTex out = acquire_target(w, h, f16);
  run_pass(encoder, "sm_apply", shaders::body("sm_apply"), out, source, &k, nullptr, nullptr, none);
  release_target(std::move(k));
  return out;
}

}  // namespace quenlory
