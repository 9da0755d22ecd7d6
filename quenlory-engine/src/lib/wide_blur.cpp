// The wide blur of the chains: above ten pixels it blurs a shrunk copy, made
// by averaging blocks of the source, and the pre-blurred bilinear copy of its
// definition when blurs run at full size.
#include <algorithm>
#include <cmath>

#include "engine/chain_helpers.h"
#include "engine/shaders.h"
#include "lib/box_shrink.h"
#include "lib/reduced_blur.h"

namespace quenlory {

namespace {
constexpr gpu::TextureFormat kF16 = gpu::TextureFormat::Rgba16Float;

// The shrink of the copy for `radius`; 0 when it keeps the size.
uint32_t shrink_of(float radius) {
  const float f = std::ceil(radius * 0.125f);
  return radius <= 10 || f <= 1 ? 0 : uint32_t(f);
}

// The box-shrunk copy blurred with the definition's spread: its radius, the
// pre-blur of f / 2 (at most 10) and, for even f, the half-pixel step of its
// bilinear copy, less the box's f^2 / 12.
float copy_sigma(float radius, float f) {
  const float pre = std::min(f / 2, 10.0f);
  const float step = std::fmod(f, 2.0f) == 0 ? 0.25f : 0.0f;
  const float spread = std::max(radius * radius + pre * pre + step - f * f / 12, 0.25f);
  return std::sqrt(spread) / f;
}

GpuTex blur_copy(Engine& e, gpu::CommandEncoder& encoder, GpuTex small, float radius, float f) {
  GpuTex out = e.gauss(encoder, small, copy_sigma(radius, f));
  e.release_target(std::move(small));
  return out;
}

// Each texel of the copy is the mean of the f x f pixels around the one the
// definition's copy samples.
GpuTex box_copy(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f,
                std::string_view pass, std::string_view body, PassUniforms u, bool shift_p1,
                const GpuTex* aux1 = nullptr, const GpuTex* aux2 = nullptr) {
  const uint32_t sw = std::max(source.width / f, 1u), sh = std::max(source.height / f, 1u);
  const Vec4 box = {float(f), float(source.width) / float(sw), float(source.height) / float(sh), 0};
  if (shift_p1)
    u.p1 = box;
  else
    u.p0 = {box[0], 0, box[1], box[2]};
  GpuTex small = e.acquire_target(sw, sh, kF16);
  e.run_pass(encoder, pass, body, small, source, aux1, aux2, nullptr, u);
  return small;
}
}  // namespace

uint32_t wide_shrink(float radius) { return shrink_of(radius); }

float wide_copy_sigma(float radius, uint32_t f) { return copy_sigma(radius, float(f)); }

GpuTex wide_copy(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, uint32_t f) {
  if (!e.full_size_blurs) {
    if (box_shrink_apart(source, f)) return box_shrink(e, encoder, source, f);
    const shaders::Variant v = blur_down_pass({}, f);
    return box_copy(e, encoder, source, f, v.pass, v.text, {}, false);
  }
  const uint32_t sw = std::max(source.width / f, 1u), sh = std::max(source.height / f, 1u);
  return shrunk_pre_blur(e, encoder, source, std::min(float(f) / 2, 10.0f), sw, sh);
}

GpuTex wide_blur_of_copy(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& copy, uint32_t f,
                         float radius) {
  return e.gauss(encoder, copy,
                 e.full_size_blurs ? radius / float(f) : copy_sigma(radius, float(f)));
}

GpuTex wide_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float radius) {
  const uint32_t f = shrink_of(radius);
  if (!f) return e.gauss(encoder, source, radius);
  GpuTex small = wide_copy(e, encoder, source, f);
  GpuTex out = wide_blur_of_copy(e, encoder, small, f, radius);
  e.release_target(std::move(small));
  return out;
}

GpuTex step_wide_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                      const BlurStep& step, float radius) {
  const uint32_t f = shrink_of(radius);
  if (!f || e.full_size_blurs) {
    GpuTex picked = e.acquire_target(source.width, source.height, kF16);
    e.run_pass(encoder, step.pass, step.body, picked, source, step.aux1, step.aux2, nullptr,
               step.u);
    GpuTex out = wide_blur(e, encoder, picked, radius);
    e.release_target(std::move(picked));
    return out;
  }
  if (box_shrink_apart(source, f)) {
    // Few texels: the step and the rows' means first, then the columns'.
    const shaders::Variant rows =
        shaders::variant(step.down_pass, step.body, {step.down, "STEP_ROWS"});
    const uint32_t sw = std::max(source.width / f, 1u), sh = std::max(source.height / f, 1u);
    PassUniforms u = step.u;
    u.p1 = {float(f), float(source.width) / float(sw), 0, 0};
    GpuTex across = e.acquire_target(sw, source.height, gpu::TextureFormat::Rgba32Float);
    e.run_pass(encoder, rows.pass, rows.text, across, source, step.aux1, step.aux2, nullptr, u);
    PassUniforms d;
    d.p0 = {float(f), float(source.height) / float(sh), 0, 0};
    GpuTex small = e.acquire_target(sw, sh, kF16);
    e.run_pass(encoder, "box_down", shaders::body("box_down"), small, across, nullptr, nullptr,
               nullptr, d);
    e.release_target(std::move(across));
    return blur_copy(e, encoder, std::move(small), radius, float(f));
  }
  const shaders::Variant v = shaders::variant(step.down_pass, step.body, {step.down});
  return blur_copy(
      e, encoder,
      box_copy(e, encoder, source, f, v.pass, v.text, step.u, true, step.aux1, step.aux2), radius,
      float(f));
}

GpuTex bright_wide_blur(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source, float mode,
                        float value, float radius) {
  BlurStep step{"c_bright", "c_bright_down", shaders::body("c_bright"), "BRIGHT_DOWN"};
  step.u.p0 = {mode, value, 0, 0};
  return step_wide_blur(e, encoder, source, step, radius);
}

}  // namespace quenlory
