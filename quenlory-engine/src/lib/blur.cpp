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

// How the vertical pass ends: the blur itself, or a step of the guided filter.
enum class Finish { Blur, Coef, Apply };

// Reading whole texels beats one filtered sample a tap up to kernels of 32
// texels a side; past that the taps' filtered samples are fewer reads.
const GaussBody& gauss_pass(float sigma, Finish finish) {
  static const GaussBody bodies[2][3] = {
      {{"gauss", std::string(shaders::body("gauss"))},
       gauss_body("sm_coef", "#define GAUSS_COEF 1\n"),
       gauss_body("sm_apply", "#define GAUSS_APPLY 1\n")},
      {gauss_body("gauss_spread", "#define GAUSS_SPREAD 1\n"),
       gauss_body("sm_coef_spread", "#define GAUSS_SPREAD 1\n#define GAUSS_COEF 1\n"),
       gauss_body("sm_apply_spread", "#define GAUSS_SPREAD 1\n#define GAUSS_APPLY 1\n")}};
  return bodies[std::ceil(2.4f * sigma) > 32.0f ? 1 : 0][int(finish)];
}

// Both passes of the blur into a pool target; the vertical one ends as asked.
GpuTex run_gauss(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float sigma,
                 Finish finish, float eps, const GpuTex* picture) {
  sigma = std::clamp(sigma, 0.5f, 48.0f);
  const float w = float(source.width), h = float(source.height);
  GpuTex across = e.acquire_target(source.width, source.height, kF16);
  GpuTex down = e.acquire_target(source.width, source.height, kF16);
  const GaussBody& first = gauss_pass(sigma, Finish::Blur);
  const GaussBody& last = gauss_pass(sigma, finish);
  PassUniforms u;
  u.p0 = {1.0f / w, 0, sigma, 0};
  e.run_pass(encoder, first.name, first.text, across, source, nullptr, nullptr, nullptr, u);
  u.p0 = {0, 1.0f / h, sigma, eps};
  e.run_pass(encoder, last.name, last.text, down, across, picture, nullptr, nullptr, u);
  e.release_target(std::move(across));
  return down;
}

}  // namespace

GpuTex Engine::gauss(gpu::CommandEncoder& encoder, const GpuTex& source, float sigma) {
  return run_gauss(*this, encoder, source, sigma, Finish::Blur, 0, nullptr);
}

GpuTex Engine::smooth_moments(gpu::CommandEncoder& encoder, const GpuTex& source) {
  GpuTex moments = acquire_target(source.width, source.height, kF16);
  run_pass(encoder, "sm_prep", shaders::body("sm_prep"), moments, source, nullptr, nullptr, nullptr,
           {});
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
  GpuTex coef = run_gauss(*this, encoder, moments, radius / 2, Finish::Coef, eps, nullptr);
  GpuTex out = run_gauss(*this, encoder, coef, radius / 2, Finish::Apply, 0, &source);
  release_target(std::move(coef));
  return out;
}

}  // namespace quenlory
