// The two blurs many chains build on: a separable Gaussian and a guided
// filter in which the picture guides itself.
#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

#include "engine/engine.h"
#include "engine/shaders.h"

namespace quenlory {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;

// Reading whole texels beats one filtered sample a tap up to kernels of 32
// texels a side; past that the taps' filtered samples are fewer reads. The
// guided filter's first vertical blur ends in its coefficients.
shaders::Variant gauss_pass(float sigma, bool coef = false) {
  const bool spread = std::ceil(2.4f * sigma) > 32.0f;
  const std::string_view body = shaders::body("gauss");
  if (coef)
    return spread ? shaders::variant("sm_coef", body, {"GAUSS_SPREAD", "GAUSS_COEF"})
                  : shaders::variant("sm_coef", body, {"GAUSS_COEF"});
  return spread ? shaders::variant("gauss_spread", body, {"GAUSS_SPREAD"})
                : shaders::Variant{"gauss", body};
}

// The guided filter keeps its moments and coefficients two pixels a texel:
// one above the other for its horizontal blurs, side by side for its
// vertical ones, so that every read serves two pixels. One per-pixel step:
GpuTex sm_step(Engine& e, gpu::CommandEncoder& encoder, std::string_view name,
               std::string_view step, uint32_t w, uint32_t h, const GpuTex& source,
               const GpuTex* picture, const PassUniforms& u) {
  const shaders::Variant v = shaders::variant(name, shaders::body("sm_prep"), {step});
  GpuTex out = e.acquire_target(w, h, kF16);
  e.run_pass(encoder, v.pass, v.text, out, source, picture, nullptr, nullptr, u);
  return out;
}

// One direction of the blur over pairs, the first vertical one ending in
// the coefficients.
GpuTex sm_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& pairs, bool across,
               float sigma, std::optional<float> eps, PassUniforms u) {
  const uint32_t w = uint32_t(u.size[0]), h = uint32_t(u.size[1]);
  u.p0 = across ? Vec4{1.0f / float(w), 0, sigma, 0}
                : Vec4{0, 1.0f / float(h), sigma, eps.value_or(0)};
  const shaders::Variant v = gauss_pass(sigma, eps.has_value());
  GpuTex out = e.acquire_target(pairs.width, pairs.height, kF16);
  e.run_pass(encoder, v.pass, v.text, out, pairs, nullptr, nullptr, nullptr, u);
  return out;
}

// The rest of the filter from the moments blurred across (given back here):
// down into the coefficients, those across and down, applied to the source.
GpuTex smooth_rest(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, GpuTex m,
                   float sigma, float eps) {
  const uint32_t w = source.width, h = source.height, wp = (w + 1) / 2, hp = (h + 1) / 2;
  PassUniforms u;
  u.size = size_of(float(w), float(h));
  auto step = [&](GpuTex in, bool to_x) {
    GpuTex out = to_x ? sm_step(e, encoder, "sm_to_x", "SM_TO_X", wp, h, in, nullptr, u)
                      : sm_step(e, encoder, "sm_to_y", "SM_TO_Y", w, hp, in, nullptr, u);
    e.release_target(std::move(in));
    return out;
  };
  auto blur = [&](GpuTex in, bool across, std::optional<float> coef = std::nullopt) {
    GpuTex out = sm_blur(e, encoder, in, across, sigma, coef, u);
    e.release_target(std::move(in));
    return out;
  };
  GpuTex k = blur(step(std::move(m), true), false, eps);
  k = blur(step(blur(step(std::move(k), false), true), true), false);
  GpuTex out = sm_step(e, encoder, "sm_apply", "SM_APPLY", w, h, k, &source, u);
  e.release_target(std::move(k));
  return out;
}

PassUniforms sized_as(const GpuTex& t) {
  PassUniforms u;
  u.size = size_of(float(t.width), float(t.height));
  return u;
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

GpuTex Engine::smooth_moments(gpu::CommandEncoder& encoder, const GpuTex& source) {
  return sm_step(*this, encoder, "sm_prep", "SM_PACKED", source.width, (source.height + 1) / 2,
                 source, nullptr, sized_as(source));
}

// The moments go back to the pool as soon as they are blurred.
GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source, float radius,
                             float eps) {
  const float sigma = std::clamp(radius / 2, 0.5f, 48.0f);
  GpuTex moments = smooth_moments(encoder, source);
  GpuTex m = sm_blur(*this, encoder, moments, true, sigma, std::nullopt, sized_as(source));
  release_target(std::move(moments));
  return smooth_rest(*this, encoder, source, std::move(m), sigma, eps);
}

GpuTex Engine::guided_smooth(gpu::CommandEncoder& encoder, const GpuTex& source,
                             const GpuTex& moments, float radius, float eps) {
  const float sigma = std::clamp(radius / 2, 0.5f, 48.0f);
  GpuTex m = sm_blur(*this, encoder, moments, true, sigma, std::nullopt, sized_as(source));
  return smooth_rest(*this, encoder, source, std::move(m), sigma, eps);
}

}  // namespace quenlory
