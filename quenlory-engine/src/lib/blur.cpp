// The two blurs many chains build on: a separable Gaussian and a guided
// filter in which the picture guides itself.
#include <algorithm>
#include <cmath>
#include <string>

#include "engine/engine.h"
#include "engine/shaders.h"

namespace quenlory {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;

// The gauss body under a pass name of its own, with switches in front.
struct GaussBody {
  std::string name;
  std::string text;
};
GaussBody gauss_body(std::string name, std::string_view defines) {
  return {std::move(name), std::string(defines) + std::string(shaders::body("gauss"))};
}

// Reading whole texels beats one filtered sample a tap up to kernels of 32
// texels a side; past that the taps' filtered samples are fewer reads.
const GaussBody& gauss_pass(float sigma) {
  static const GaussBody texels{"gauss", std::string(shaders::body("gauss"))};
  static const GaussBody spread = gauss_body("gauss_spread", "#define GAUSS_SPREAD 1\n");
  return std::ceil(2.4f * sigma) > 32.0f ? spread : texels;
}

}  // namespace

GpuTex Engine::gauss(gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  sigma = std::clamp(sigma, 0.5f, 48.0f);
  const float w = float(source.width), h = float(source.height);
  GpuTex across = acquire_target(source.width, source.height, kF16);
  GpuTex down = acquire_target(source.width, source.height, kF16);
  const GaussBody& pass = gauss_pass(sigma);
  PassUniforms u;
  u.p0 = {1.0f / w, 0, sigma, 0};
  run_pass(encoder, pass.name, pass.text, across, source, nullptr, nullptr, nullptr, u);
  u.p0 = {0, 1.0f / h, sigma, 0};
  run_pass(encoder, pass.name, pass.text, down, across, nullptr, nullptr, nullptr, u);
  release_target(std::move(across));
  return down;
}

GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source, float radius,
                             float eps) {
  const uint32_t w = source.width, h = source.height;
  PassUniforms none;
  GpuTex moments = acquire_target(w, h, kF16);
  run_pass(encoder, "sm_prep", shaders::body("sm_prep"), moments, source, nullptr, nullptr, nullptr,
           none);
  GpuTex mean = gauss(encoder, moments, radius / 2);
  release_target(std::move(moments));

  GpuTex coef = acquire_target(w, h, kF16);
  PassUniforms c;
  c.p0 = {eps, 0, 0, 0};
  run_pass(encoder, "sm_coef", shaders::body("sm_coef"), coef, mean, nullptr, nullptr, nullptr, c);
  release_target(std::move(mean));
  GpuTex k = gauss(encoder, coef, radius / 2);
  release_target(std::move(coef));

  GpuTex out = acquire_target(w, h, kF16);
  run_pass(encoder, "sm_apply", shaders::body("sm_apply"), out, source, &k, nullptr, nullptr, none);
  release_target(std::move(k));
  return out;
}

}  // namespace quenlory
