// One pixel of a display-encoded 8-bit RGBA picture as linear Rec.2020.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace quenlory::display_sample {

// The pixel at fractions (u, v), clamped to the edges; NaN reads the first
// row or column. None when the pixel lies beyond the bytes.
std::optional<std::array<float, 3>> rgb2020_at(std::span<const uint8_t> rgba, uint32_t width,
                                               uint32_t height, float u, float v);

}  // namespace quenlory::display_sample
