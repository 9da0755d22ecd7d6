// Structure's finest band on the full-size road: its moments blurred down
// with every weight placed when compiled, both horizontal blurs in one pass,
// and the band itself made four rows a texel for the tool's pass.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include "engine/engine.h"

namespace quenlory {

// The source's encoded luma four rows a texel, as Engine::smooth_moments
// gives it but kept as full floats, so that a band made of it is the band
// of the picture's own luma.
GpuTex fine_band_luma4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source);

// Whether a guided smoothing of this radius takes this road: the full-size
// road with a short whole-texel kernel.
bool fine_band_road(const Engine& e, float radius);

// Engine::smooth_coefficients on that road from the source's encoded luma
// four rows a texel (fine_band_luma4 or Engine::smooth_moments): the same
// blurs, the coefficients between the two horizontal ones kept unrounded.
// In pairs one above the other at half height.
Engine::SmoothCoefficients fine_band_coefficients(Engine& e, gpu::CommandEncoder& encoder,
                                                  const GpuTex& source, const GpuTex& luma4,
                                                  float radius, float eps);

// The first passes of the band on that road, from the picture: its encoded
// luma four rows a texel as fine_band_luma4 gives it, the moments of a
// smoothing of this radius blurred down the columns in that layout (each
// row's pair packed in one float), and with `linear` its linear luma so.
struct FineLumas {
  GpuTex encoded, moments;
  std::optional<GpuTex> linear;
};
FineLumas fine_band_lumas(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                          float radius, bool linear);

// The band itself on that road, as "sm_apply" gives it but of the encoded
// luma kept four rows a texel (so that it is the picture's own): rows
// 4y ... 4y + 3 in texel row y of a target of the lumas' size. Takes the
// moments.
GpuTex fine_band_rows4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                       FineLumas& lumas, float radius, float eps);

// Structure's new luma itself on that road, decoded, four rows a texel as
// fine_band_rows4 lays out the band, even columns in the first texture and
// odd ones in the second at half the column's index: the band with the wide
// bands' coefficients (`wide`, "t_structure" BAND3_IN_BAND2) and the range
// of the tool's ring of 8 bilinear samples at radius `ring` pixels, from the
// linear luma, at these sliders (amount, clarity, texture) with the tool's
// switches `tool` for them; the lumas' encoded one gives the band's. Takes
// the moments and the linear luma.
std::pair<GpuTex, GpuTex> fine_band_structure(Engine& e, gpu::CommandEncoder& encoder,
                                              const GpuTex& source, FineLumas& lumas,
                                              const GpuTex& wide, float radius, float eps,
                                              float ring, const std::array<float, 3>& sliders,
                                              std::span<const std::string_view> tool);

// Structure's middle and coarse bands, Engine::smooth_coefficients on the
// reduced road with shrinks f[0] and f[1] from the source's encoded luma
// four rows a texel (fine_band_lumas): the middle one's coefficients with
// the coarse one's in zw. Where a whole multiple of the middle one's shrink,
// at most f[1], lines the coarse one's texels up with the middle one's, the
// coarse one takes it, shrunk again from the middle one's copy.
GpuTex fine_band_wide(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                      const GpuTex& luma4, const std::array<float, 2>& radius,
                      const std::array<float, 2>& eps, const std::array<uint32_t, 2>& f);

}  // namespace quenlory
