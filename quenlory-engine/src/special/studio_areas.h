// Where studio light's matte may be anything but 0 on the picture, as a few
// rectangles: outside them the lamps change nothing and only the background
// darkening is drawn. Also the subject's depth statistics, kept per map.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "engine/chain_helpers.h"
#include "engine/engine.h"

namespace quenlory::special {

// Rectangles of the W x H picture that hold every pixel whose bilinear
// sample of the matte may be above 0, from blocks of `block` pixels run
// together into the boxes of their connected groups. Read back once per
// matte and size and kept while the matte lives; none when the read fails.
// The render's commands so far are sent first, so a matte made in this
// render is read as made.
std::optional<std::vector<gpu::PixelRect>> matte_areas(Engine& e, gpu::CommandEncoder& enc,
                                                       const GpuTex& matte, uint32_t W, uint32_t H);

// subject_depth's (mean, spread) as its 1 x 1 target holds them, read back
// once per depth map and matte and kept while both live; none when the read
// fails.
std::optional<std::array<float, 2>> subject_depth_values(Engine& e, gpu::CommandEncoder& enc,
                                                         const GpuTex& depth, const GpuTex& matte);

// The boxes of the connected groups of set cells of a w x h grid (eight
// neighbours), boxes that overlap run together, in cells.
std::vector<gpu::PixelRect> cell_boxes(std::span<const uint8_t> cells, uint32_t w, uint32_t h);

// Each box (in cells of a grid w cells wide) cut into bands of `band` rows,
// each band trimmed to the set cells inside it; bands with none dropped.
std::vector<gpu::PixelRect> banded(std::span<const uint8_t> cells, uint32_t w,
                                   std::span<const gpu::PixelRect> boxes, uint32_t band);

// The texels of a w x h texture that bilinear samples at the pixel centres
// of `area` of a W x H picture read, with uv clamped to [lo, 1 - lo] per
// axis as well as unclamped, and a texel to spare.
gpu::PixelRect read_area(const gpu::PixelRect& area, uint32_t W, uint32_t H, float lo_x, float lo_y,
                         uint32_t w, uint32_t h);

// The box around every rectangle (empty when none).
gpu::PixelRect bounding_box(std::span<const gpu::PixelRect> rects);

// Rectangles that overlap run together into their boxes until none do.
std::vector<gpu::PixelRect> merged(std::vector<gpu::PixelRect> rects);

// step_wide_blur of the step with its shrunk copy made only near `need`
// (rectangles of the source's pixels), as far as the blur reaches from
// them: the result is the same there and undefined far from them. Roads
// without a one-pass shrunk copy make it whole.
GpuTex step_wide_blur_near(Engine& e, gpu::CommandEncoder& enc, const GpuTex& source,
                           const BlurStep& step, float radius,
                           std::span<const gpu::PixelRect> need);

}  // namespace quenlory::special
