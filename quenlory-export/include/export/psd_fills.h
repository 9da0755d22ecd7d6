// Solid backdrops under a recipe's layers, and a picture layer's colour and
// transparency worked out from its renders over two of them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "contract/recipe.h"

namespace quenlory::psd_fills {

// Asset names of the 16 x 16 backdrop textures a layered export registers.
inline constexpr std::string_view kWhite = "export:white";
inline constexpr std::string_view kBlack = "export:black";

// The recipe with a square fill of `asset` at the bottom of its layers, large
// enough to cover a `width` x `height` frame.
Recipe with_fill(const Recipe& recipe, std::string_view asset, uint32_t width, uint32_t height);

// What a white fill became, from the first pixel of its render: each channel
// at least 0.5 (NaN counts as 0.5); (1, 1, 1) when fewer than three values.
std::array<float, 3> fill_colour(std::span<const float> pixels);

// Rewrites `over_black` (linear RGBA floats) into sRGB-encoded colour with
// straight alpha, from the same pixels rendered over a fill of colour `fill`;
// only the pixels both lists hold are touched.
void separate(std::span<const float> over_fill, std::span<float> over_black,
              const std::array<float, 3>& fill);
// The same for one pixel: `b` (four values) from itself and the red, green
// and blue of `w`.
void separate_pixel(const float* w, float* b, const std::array<float, 3>& fill);

}  // namespace quenlory::psd_fills
