// Picture-to-picture models on 384 x 384 tiles that overlap by 48 pixels and
// blend across the overlaps, the display RGB buffers they work on, and the
// size cap of sharpening.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "ai/runtime.h"
#include "codecs/linear_image.h"

namespace quenlory::ai::enhance {

inline constexpr uint32_t kTile = 384;
inline constexpr uint32_t kStep = 336;
inline constexpr uint32_t kRamp = 48;

struct TileSpan {
  uint32_t start = 0;
  uint32_t extent = 0;
  bool operator==(const TileSpan&) const = default;
};

// The tiles along one axis of extent `d`, the last pulled back to the edge.
std::vector<TileSpan> tile_walk(uint32_t d);
// Blend weight of tile position k along one axis; never below 0.001.
float tile_weight(uint32_t k, TileSpan span, uint32_t d);

// The model over interleaved display RGB (0..1), tile by tile in a session of
// its own; the same size back.
AiResult<std::vector<float>> run_tiled(const AiRuntime& ai, std::string_view model,
                                       std::string_view input, std::span<const float> rgb,
                                       uint32_t width, uint32_t height);
AiResult<LinearImage> run_model(const AiRuntime& ai, std::string_view model, std::string_view input,
                                const LinearImage& picture);

// At most 18,000,000 pixels and 8192 on the longer edge.
uint32_t cap_edge(uint32_t width, uint32_t height);
LinearImage cap_pixels(const LinearImage& picture);
// The display encoding as RGB floats 0..1.
std::vector<float> to_display_rgb(const LinearImage& picture);
// sRGB-encoded floats (stride 3 or 4, clamped to 0..1 or with their sign
// kept) to linear Rec.2020 with alpha 1, never scene-referred, the sizes and
// camera details taken from `like`.
LinearImage srgb_to_linear(std::span<const float> values, size_t stride, const LinearImage& like,
                           bool clamp);
// Display RGB back to linear Rec.2020 with alpha 1, never scene-referred,
// the sizes and camera details taken from `reference`.
LinearImage from_display_rgb(const LinearImage& reference, std::span<const float> rgb);
// A picture of zeros, never scene-referred, with `like`'s sizes and camera
// details.
LinearImage zeroed_like(const LinearImage& like);
// One pixel of srgb_to_linear: three sRGB-encoded floats to linear Rec.2020
// and alpha 1 in `out`.
void srgb_pixel_to_linear(const float* value, bool clamp, float* out);

// The reduced size of preview denoise.
std::pair<uint32_t, uint32_t> reduced_size(uint32_t width, uint32_t height);

}  // namespace quenlory::ai::enhance
