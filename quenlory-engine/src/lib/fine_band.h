// Structure's finest band on the full-size road: its moments blurred down
// with every weight placed when compiled, both horizontal blurs in one pass,
// and the band itself made four rows a texel for the tool's pass.
#pragma once

#include <utility>

#include "engine/engine.h"

namespace quenlory {

// The source's encoded luma four rows a texel, as Engine::smooth_moments
// gives it but kept as full floats, so that a band made of it is the band
// of the picture's own luma.
GpuTex fine_band_luma4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source);

// The same and the source's linear luma in that layout, from one pass.
std::pair<GpuTex, GpuTex> fine_band_lumas(Engine& e, gpu::CommandEncoder& encoder,
                                          const GpuTex& source);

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

// The band itself on that road, as "sm_apply" gives it but of the encoded
// luma kept four rows a texel (fine_band_luma4, so that it is the picture's
// own): rows 4y ... 4y + 3 in texel row y of a target of luma4's size.
GpuTex fine_band_rows4(Engine& e, gpu::CommandEncoder& encoder, const GpuTex& source,
                       const GpuTex& luma4, float radius, float eps);

// The band as fine_band_rows4 gives it, as full floats, and in the same
// layout the range of structure's ring of 8 bilinear samples at radius
// `ring` pixels around each pixel, from the linear luma (fine_band_lumas):
// the lowest and highest encoded luma less the pixel's own, packed in one
// float ("t_structure_fine" FINE_RING).
std::pair<GpuTex, GpuTex> fine_band_ring_rows4(Engine& e, gpu::CommandEncoder& encoder,
                                               const GpuTex& source, const GpuTex& luma4,
                                               const GpuTex& linear4, float radius, float eps,
                                               float ring);

}  // namespace quenlory
