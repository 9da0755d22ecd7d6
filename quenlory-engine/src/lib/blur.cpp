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

// Reading whole texels beats one filtered sample a tap up to kernels of 32
// texels a side; past that the taps' filtered samples are fewer reads.
shaders::Variant gauss_pass(float sigma) {
  if (std::ceil(2.4f * sigma) > 32.0f)
    return shaders::variant("gauss_spread", shaders::body("gauss"), {"GAUSS_SPREAD"});
  return {"gauss", shaders::body("gauss")};
}

}  // namespace

GpuTex Engine::gauss(gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  sigma = std::clamp(sigma, 0.5f, 48.0f);
  const float w = float(source.width), h = float(source.height);
  GpuTex across = acquire_target(source.width, source.height, kF16);
  GpuTex down = acquire_target(source.width, source.height, kF16);
  const shaders::Variant pass = gauss_pass(sigma);
  PassUniforms u;
  u.p0 = {1.0f / w, 0, sigma, 0};
  run_pass(encoder, pass.pass, pass.text, across, source, nullptr, nullptr, nullptr, u);
  u.p0 = {0, 1.0f / h, sigma, 0};
  run_pass(encoder, pass.pass, pass.text, down, across, nullptr, nullptr, nullptr, u);
  release_target(std::move(across));
  return down;
}

// The guided filter keeps its moments and coefficients two pixels a texel,
// packed along the axis the next blur runs: half the reads a tap.
GpuTex Engine::smooth_moments(gpu::CommandEncoder& encoder, const GpuTex& source) {
  const uint32_t w = source.width, h = source.height;
  GpuTex moments = acquire_target((w + 1) / 2, h, kF16);
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  const auto v = shaders::variant("sm_prep", shaders::body("sm_prep"), {"SM_PACKED"});
  run_pass(encoder, v.pass, v.text, moments, source, nullptr, nullptr, nullptr, u);
  return moments;
}

GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source, float radius,
                             float eps) {
  GpuTex moments = smooth_moments(encoder, source);
  GpuTex out = guided_smooth(encoder, source, moments, radius, eps);
  release_target(std::move(moments));
  return out;
}

GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source,
                             const GpuTex& moments, float radius, float eps) {
  const uint32_t w = source.width, h = source.height;
  const std::string_view body = shaders::body("gauss");
  const auto across = shaders::variant("sm_across", body, {"GAUSS_PACKED"});
  const auto coef = shaders::variant("sm_coef", body, {"GAUSS_PACKED", "GAUSS_COEF"});
  const auto apply = shaders::variant("sm_apply", body, {"GAUSS_PACKED", "GAUSS_APPLY"});
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  const float sigma = std::clamp(radius / 2, 0.5f, 48.0f);
  const Vec4 rows = {1.0f / float(w), 0, sigma, 0}, columns = {0, 1.0f / float(h), sigma, eps};

  // Moments blurred across, then down into coefficients; those the same way
  // into the smoothed picture.
  GpuTex m_across = acquire_target(w, (h + 1) / 2, kF16);
  u.p0 = rows;
  run_pass(encoder, across.pass, across.text, m_across, moments, nullptr, nullptr, nullptr, u);
  GpuTex k = acquire_target((w + 1) / 2, h, kF16);
  u.p0 = columns;
  run_pass(encoder, coef.pass, coef.text, k, m_across, nullptr, nullptr, nullptr, u);
  release_target(std::move(m_across));
  GpuTex k_across = acquire_target(w, (h + 1) / 2, kF16);
  u.p0 = rows;
  run_pass(encoder, across.pass, across.text, k_across, k, nullptr, nullptr, nullptr, u);
  release_target(std::move(k));
  GpuTex out = acquire_target(w, h, kF16);
  u.p0 = columns;
  run_pass(encoder, apply.pass, apply.text, out, k_across, &source, nullptr, nullptr, u);
  release_target(std::move(k_across));
  return out;
}

}  // namespace quenlory
