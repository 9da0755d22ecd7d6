// Engine::gauss's reduced road for blurs that shrink their own copy, and its
// Gaussian of a per-pixel step that the shrink makes, so that the step's
// full-size picture is never written.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/engine.h"
#include "engine/shaders.h"

namespace quenlory {

// The reduced road of a Gaussian: the picture shrunk f times to w x h texels
// with a margin of the kernel's reach on each side, so the blur near its
// edges reads the repeated edge pixels as at full size, then blurred at
// sigma texels.
struct ReducedRoad {
  uint32_t f, w, h, margin;
  float sigma;
};

// The widest shrink of the pixels compiled for its block: f^2 reads a texel.
inline constexpr uint32_t kMostShrink = 8;
// The "blur_down" pass with these switches for a shrink of f, compiled for
// f up to `most`, so that its loops unroll.
shaders::Variant blur_down_pass(std::vector<std::string_view> switches, uint32_t f,
                                uint32_t most = kMostShrink);

// One direction of Engine::gauss's blur of whole texels (a reach of at most
// 24 texels), at a texture's own size ("gauss") or dropping the reduced
// road's margin ("gauss_crop" GAUSS_CROP), compiled for the direction its
// p0 gives: the same sums.
shaders::Variant gauss_along(float sigma, bool across, bool crop);
// The sigma wide_blur_of_copy blurs a copy shrunk f times by for `radius`,
// blurs running on the reduced road.
float wide_copy_sigma(float radius, uint32_t f);

// The road of Engine::gauss at sigma with a shrink of f.
ReducedRoad reduced_road(const GpuTex& source, float sigma, uint32_t f);

// Both directions of the blur of a copy shrunk as the road says, each
// dropping the margin on its side; takes the copy.
GpuTex blur_reduced_copy(Engine& e, gpu::CommandEncoder& encoder, GpuTex small,
                         const ReducedRoad& r);

// The blur at sigma, on the reduced road (Engine::blur_factor above 1), of
// step ("BLUR_GUIDE" or "BLUR_FIT" of the "blur_down" pass) over source and
// aux; eps for "BLUR_FIT". The result is at the reduced size.
GpuTex reduced_blur_of(Engine& e, gpu::CommandEncoder& encoder, std::string_view step,
                       const GpuTex& source, const GpuTex& aux, float sigma, float eps);

// The shrink of a blur of sigma that keeps at least `texels` of it, 1 on the
// full-size road; Engine::blur_factor keeps more.
uint32_t shrink_keeping(const Engine& e, float sigma, float texels);
// The same for a guided smoothing of this radius.
uint32_t smooth_factor_keeping(const Engine& e, float radius, float texels);
// Engine::smooth_coefficients with its shrink f given. On the reduced road
// (f above 1) the coefficients of another smoothing on it, `join`, sampled
// by uv, go into zw of the result.
Engine::SmoothCoefficients smooth_coefficients_by(Engine& e, gpu::CommandEncoder& encoder,
                                                  const GpuTex& source, const GpuTex* moments,
                                                  float radius, float eps, uint32_t f,
                                                  const GpuTex* join = nullptr);

// The same on the reduced road r of a smoothing (reduced_road at its sigma)
// from the moments shrunk as "blur_down" BLUR_PAIRS gives them, taken.
Engine::SmoothCoefficients smooth_coefficients_of(Engine& e, gpu::CommandEncoder& encoder,
                                                  GpuTex shrunk, const ReducedRoad& r, float eps,
                                                  const GpuTex* join = nullptr);

// Two smoothings as smooth_coefficients_of makes them, the wide one's
// coefficients joined into the fine one's result (zw), both copies taken:
// their passes side by side in one target where it fits, the same sums.
GpuTex smooth_coefficients_beside(Engine& e, gpu::CommandEncoder& encoder, GpuTex fine_copy,
                                  const ReducedRoad& fine, float fine_eps, GpuTex wide_copy,
                                  const ReducedRoad& wide, float wide_eps);

// Whether road `to` is road `from` shrunk a whole number of times more with
// the sizes dividing, so that the texels of their copies line up.
bool lined_up(const ReducedRoad& from, const ReducedRoad& to);
// A copy of moments shrunk in pairs onto road `from` ("blur_down"
// BLUR_PAIRS) shrunk again onto road `to`, lined up with it.
GpuTex shrink_pairs(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& copy,
                    const ReducedRoad& from, const ReducedRoad& to);

// Two guided smoothings on the reduced road of one luma four rows a texel
// (Engine::smooth_moments), [0] the wide one, whose shrink is best a
// multiple of the fine one's: where the reduced sizes divide too, its
// moments are shrunk again from the fine one's copy. The
// fine one's coefficients with the wide ones in zw ("sm_turn" SM_JOIN).
// With `picture`, luma4 is instead the picture itself (the source, texel
// for texel), from which the fine one's shrink makes that luma: where
// pair_reads_picture holds, the same result without the luma's pass.
GpuTex reduced_smooth_pair(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                           const GpuTex& luma4, const std::array<float, 2>& radius,
                           const std::array<float, 2>& eps, const std::array<uint32_t, 2>& f,
                           bool picture = false);
bool pair_reads_picture(const GpuTex& source, const std::array<float, 2>& radius,
                        const std::array<uint32_t, 2>& f);

}  // namespace quenlory
