// Structure's finest band: its moments blurred down, both horizontal blurs
// (the moments into their coefficients, then those) in one pass, and the
// coefficients blurred down.
#include "lib/fine_band.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "engine/shaders.h"
#include "lib/reduced_blur.h"
#include "lib/two_target_pass.h"

namespace quenlory {

namespace {

constexpr auto kF16 = gpu::TextureFormat::Rgba16Float;
constexpr auto kF32 = gpu::TextureFormat::Rgba32Float;
// The widest reach the joined pass takes: it reads 4 rf + 1 texels and makes
// 2 rf + 1 coefficients of 2 rf + 1 taps each, work that grows past the two
// passes' by a reach of about 7.
constexpr int kMostReach = 5;

float sigma_of(float radius) { return std::max(radius / 2, 0.5f); }
int reach_of(float sigma) { return int(std::ceil(2.4f * sigma)); }
std::string reach_switch(float sigma) { return "KERNEL_RF " + std::to_string(reach_of(sigma)); }

}  // namespace

GpuTex fine_band_luma4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source) {
  const shaders::Variant v = shaders::variant("sm_luma4", shaders::body("sm_prep"), {"SM_LUMA4"});
  GpuTex out = e.acquire_target(source.width, (source.height + 3) / 4, kF32);
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  e.run_pass(encoder, v.pass, v.text, out, source, nullptr, nullptr, nullptr, u);
  return out;
}

bool fine_band_road(const Engine& e, float radius) {
  return e.smooth_factor(radius) == 1 && reach_of(sigma_of(radius)) <= kMostReach;
}

namespace {

// The coefficients blurred down the columns and both across, still to be
// blurred down: pairs one above the other at half height.
GpuTex across_coefficients(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                           const GpuTex& luma4, float sigma, float eps, const std::string& reach) {
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma, 0, 0, 0};
  const uint32_t w = source.width, hp = (source.height + 1) / 2;
  GpuTex m = e.acquire_target(w, hp, kF16);
  const shaders::Variant moments = shaders::variant(
      "t_structure_fine", shaders::body("t_structure_fine"), {"FINE_MOMENTS", reach});
  e.run_pass(encoder, moments.pass, moments.text, m, luma4, nullptr, nullptr, nullptr, u);
  const shaders::Variant across =
      shaders::variant("t_structure_fine", shaders::body("t_structure_fine"), {reach});
  u.p0 = {0, 0, sigma, eps};
  GpuTex k = e.acquire_target(w, hp, kF16);
  e.run_pass(encoder, across.pass, across.text, k, m, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(m));
  return k;
}

// The coefficients made across blurred down by "sm_down2" into pairs one
// above the other.
GpuTex fine_band_down(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                      const GpuTex& luma4, float radius, float eps) {
  const float sigma = sigma_of(radius);
  const std::string reach = reach_switch(sigma);
  GpuTex k = across_coefficients(e, encoder, source, luma4, sigma, eps, reach);
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma, 0, 0, 0};
  const shaders::Variant down = shaders::variant("sm_down2", shaders::body("sm_down2"), {reach});
  GpuTex out = e.acquire_target(k.width, k.height, kF16);
  e.run_pass(encoder, down.pass, down.text, out, k, nullptr, nullptr, nullptr, u);
  e.release_target(std::move(k));
  return out;
}

// The packed moments blurred across into their coefficients and those
// across, four rows a texel: even columns in the first, odd ones in the
// second at half the column's index. Takes the moments.
std::pair<GpuTex, GpuTex> packed_across(Engine& e, gpu::CommandEncoder& encoder,
                                        const GpuTex& source, FineLumas& lumas, float sigma,
                                        float eps, const std::string& reach) {
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {0, 0, sigma, eps};
  const shaders::Variant across = shaders::variant(
      "t_structure_fine", shaders::body("t_structure_fine"), {"FINE_PACKED", reach});
  const uint32_t w = (lumas.moments.width + 1) / 2, h = lumas.moments.height;
  std::pair<GpuTex, GpuTex> k = {e.acquire_target(w, h, kF32), e.acquire_target(w, h, kF32)};
  run_pass_two(e, encoder, across.pass, across.text, k.first, k.second, lumas.moments, nullptr,
               nullptr, nullptr, u);
  e.release_target(std::move(lumas.moments));
  return k;
}

std::string floor_switch(std::string_view name, float x) {
  return std::string(name) + " " + std::to_string(int(std::floor(x)));
}

}  // namespace

FineLumas fine_band_lumas(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                          float radius, bool linear) {
  const std::string body(shaders::body("t_structure_fine"));
  const uint32_t h = (source.height + 3) / 4;
  FineLumas out{
      linear ? e.acquire_target(source.width, h, kF32) : fine_band_luma4(e, encoder, source),
      e.acquire_target(source.width, h, kF32), std::nullopt};
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma_of(radius), 0, 0, 0};
  if (linear) {
    const shaders::Variant lumas =
        shaders::variant("t_structure_fine", body, {"FINE_PACKED", "FINE_LUMAS"});
    out.linear.emplace(e.acquire_target(source.width, h, kF32));
    const GpuTex* targets[] = {&out.encoded, &*out.linear};
    run_pass_targets(e, encoder, lumas.pass, lumas.text, targets, source, nullptr, nullptr, nullptr,
                     u);
  }
  // The moments from the encoded luma, so that each row's is made once.
  const std::string reach = reach_switch(sigma_of(radius));
  const shaders::Variant moments =
      shaders::variant("t_structure_fine", body, {"FINE_PACKED", "FINE_MOMENTS", reach});
  e.run_pass(encoder, moments.pass, moments.text, out.moments, out.encoded, nullptr, nullptr,
             nullptr, u);
  return out;
}

std::pair<GpuTex, GpuTex> fine_band_structure(Engine& e, gpu::CommandEncoder& encoder,
                                              const GpuTex& source, FineLumas& lumas,
                                              const GpuTex& wide, float radius, float eps,
                                              float ring, const std::array<float, 3>& sliders,
                                              std::span<const std::string_view> tool) {
  const float sigma = sigma_of(radius);
  const std::string reach = reach_switch(sigma);
  auto [even, odd] = packed_across(e, encoder, source, lumas, sigma, eps, reach);
  // The ring's whole-texel offsets are compiled in, its fractions read from
  // p0.y, so that sizes share a few variants.
  const float a = ring * std::cos(std::numbers::pi_v<float> / 4);
  const std::string c0 = floor_switch("RING_C0", ring), c1 = floor_switch("RING_C1", -ring),
                    d0 = floor_switch("RING_D0", a), d1 = floor_switch("RING_D1", -a);
  std::vector<std::string_view> switches = {
      "STRUCT_CHANGE_ONLY", "FINE_PACKED", "FINE_BAND", "FINE_RING", reach, c0, c1, d0, d1};
  switches.insert(switches.end(), tool.begin(), tool.end());
  // The tool's functions, then the band's body that calls them.
  const std::string text =
      std::string(shaders::body("t_structure")) + std::string(shaders::body("t_structure_fine"));
  const shaders::Variant v = shaders::variant("t_structure_fine_tool", text, switches);
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma, ring, 0, 0};
  u.p1 = {sliders[0], sliders[1], sliders[2], 0};
  std::pair<GpuTex, GpuTex> out = {e.acquire_target(even.width, even.height, kF32),
                                   e.acquire_target(even.width, even.height, kF32)};
  const GpuTex* targets[] = {&out.first, &out.second};
  const GpuTex* aux[] = {&odd, &*lumas.linear, &wide, &lumas.encoded};
  run_pass_targets(e, encoder, v.pass, v.text, targets, even, aux, u);
  e.release_target(std::move(even));
  e.release_target(std::move(odd));
  e.release_target(std::move(*lumas.linear));
  lumas.linear.reset();
  return out;
}

Engine::SmoothCoefficients fine_band_coefficients(Engine& e, gpu::CommandEncoder& encoder,
                                                  const GpuTex& source, const GpuTex& luma4,
                                                  float radius, float eps) {
  return {fine_band_down(e, encoder, source, luma4, radius, eps), true};
}

GpuTex fine_band_rows4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                       FineLumas& lumas, float radius, float eps) {
  const float sigma = sigma_of(radius);
  const std::string reach = reach_switch(sigma);
  auto [even, odd] = packed_across(e, encoder, source, lumas, sigma, eps, reach);
  const shaders::Variant v = shaders::variant("t_structure_fine", shaders::body("t_structure_fine"),
                                              {"FINE_PACKED", "FINE_BAND", reach});
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma, 0, 0, 0};
  GpuTex band = e.acquire_target(lumas.encoded.width, lumas.encoded.height, kF16);
  e.run_pass(encoder, v.pass, v.text, band, even, &odd, &lumas.encoded, nullptr, u);
  e.release_target(std::move(even));
  e.release_target(std::move(odd));
  return band;
}

namespace {

// The shrink of the engine's reduced road r from the source's encoded luma
// four rows a texel: compiled for the block with the rows' weights worked
// out once.
GpuTex shrunk_luma4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                    const GpuTex& luma4, const ReducedRoad& r) {
  // The uniforms and layout of the engine's shrink.
  const uint32_t rows = r.h + 2 * r.margin;
  PassUniforms u;
  u.p0 = {float(r.f), float(r.margin), float(source.width) / float(r.w),
          float(source.height) / float(r.h)};
  u.p1 = {float(rows), 0, float(source.height), 0};
  const std::string block = "SHRINK_F " + std::to_string(r.f);
  const shaders::Variant v = shaders::variant("blur_down", shaders::body("blur_down"),
                                              {"BLUR_PAIRS", "BLUR_LUMA4", block});
  GpuTex shrunk = e.acquire_target(r.w + 2 * r.margin, (rows + 1) / 2, kF16);
  e.run_pass(encoder, v.pass, v.text, shrunk, luma4, nullptr, nullptr, nullptr, u);
  return shrunk;
}

}  // namespace

GpuTex fine_band_wide(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                      const GpuTex& luma4, const std::array<float, 2>& radius,
                      const std::array<float, 2>& eps, const std::array<uint32_t, 2>& f) {
  const ReducedRoad middle = reduced_road(source, sigma_of(radius[0]), f[0]);
  const ReducedRoad lined = reduced_road(source, sigma_of(radius[1]), f[1] / f[0] * f[0]);
  const bool again = f[1] / f[0] >= 2 && lined_up(middle, lined);
  const ReducedRoad coarse = again ? lined : reduced_road(source, sigma_of(radius[1]), f[1]);
  GpuTex copy = shrunk_luma4(e, encoder, source, luma4, middle);
  GpuTex wide = again ? shrink_pairs(e, encoder, copy, middle, coarse)
                      : shrunk_luma4(e, encoder, source, luma4, coarse);
  return smooth_coefficients_beside(e, encoder, std::move(copy), middle, eps[0], std::move(wide),
                                    coarse, eps[1]);
}

}  // namespace quenlory
