// Structure's finest band: its moments blurred down, both horizontal blurs
// (the moments into their coefficients, then those) in one pass, and the
// coefficients blurred down.
#include "lib/fine_band.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <string_view>

#include "engine/shaders.h"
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

// The coefficients made across blurred down: by "sm_down2" into pairs one
// above the other, or into the band four rows a texel.
GpuTex fine_band_down(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                      const GpuTex& luma4, float radius, float eps, bool band) {
  const float sigma = sigma_of(radius);
  const std::string reach = reach_switch(sigma);
  GpuTex k = across_coefficients(e, encoder, source, luma4, sigma, eps, reach);
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma, 0, 0, 0};
  const shaders::Variant down =
      band ? shaders::variant("t_structure_fine", shaders::body("t_structure_fine"),
                              {"FINE_BAND", reach})
           : shaders::variant("sm_down2", shaders::body("sm_down2"), {reach});
  GpuTex out = band ? e.acquire_target(luma4.width, luma4.height, kF16)
                    : e.acquire_target(k.width, k.height, kF16);
  e.run_pass(encoder, down.pass, down.text, out, k, band ? &luma4 : nullptr, nullptr, nullptr, u);
  e.release_target(std::move(k));
  return out;
}

std::string floor_switch(std::string_view name, float x) {
  return std::string(name) + " " + std::to_string(int(std::floor(x)));
}

}  // namespace

std::pair<GpuTex, GpuTex> fine_band_lumas(Engine& e, gpu::CommandEncoder& encoder,
                                          const GpuTex& source) {
  const shaders::Variant v =
      shaders::variant("t_structure_fine", shaders::body("t_structure_fine"), {"FINE_LUMAS"});
  const uint32_t h = (source.height + 3) / 4;
  GpuTex encoded = e.acquire_target(source.width, h, kF32);
  GpuTex linear = e.acquire_target(source.width, h, kF32);
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  run_pass_two(e, encoder, v.pass, v.text, encoded, linear, source, nullptr, nullptr, nullptr, u);
  return {std::move(encoded), std::move(linear)};
}

std::pair<GpuTex, GpuTex> fine_band_ring_rows4(Engine& e, gpu::CommandEncoder& encoder,
                                               const GpuTex& source, const GpuTex& luma4,
                                               const GpuTex& linear4, float radius, float eps,
                                               float ring) {
  const float sigma = sigma_of(radius);
  const std::string reach = reach_switch(sigma);
  GpuTex k = across_coefficients(e, encoder, source, luma4, sigma, eps, reach);
  // The ring's whole-texel offsets are compiled in, its fractions read from
  // p0.y, so that sizes share a few variants.
  const float a = ring * std::cos(std::numbers::pi_v<float> / 4);
  const std::string c0 = floor_switch("RING_C0", ring), c1 = floor_switch("RING_C1", -ring),
                    d0 = floor_switch("RING_D0", a), d1 = floor_switch("RING_D1", -a);
  const shaders::Variant v = shaders::variant("t_structure_fine", shaders::body("t_structure_fine"),
                                              {"FINE_BAND", "FINE_RING", reach, c0, c1, d0, d1});
  PassUniforms u;
  u.size = size_of(float(source.width), float(source.height));
  u.p0 = {sigma, ring, 0, 0};
  GpuTex band = e.acquire_target(luma4.width, luma4.height, kF32);
  GpuTex range = e.acquire_target(luma4.width, luma4.height, kF32);
  run_pass_two(e, encoder, v.pass, v.text, band, range, k, &luma4, &linear4, nullptr, u);
  e.release_target(std::move(k));
  return {std::move(band), std::move(range)};
}

Engine::SmoothCoefficients fine_band_coefficients(Engine& e, gpu::CommandEncoder& encoder,
                                                  const GpuTex& source, const GpuTex& luma4,
                                                  float radius, float eps) {
  return {fine_band_down(e, encoder, source, luma4, radius, eps, false), true};
}

GpuTex fine_band_rows4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                       const GpuTex& luma4, float radius, float eps) {
  return fine_band_down(e, encoder, source, luma4, radius, eps, true);
}

}  // namespace quenlory
