// Our own float to IEEE binary16 conversion, as every float upload uses it:
// dropped bits round half up in magnitude; values beyond the largest half
// (and infinities and NaN) become +-65504; below 2^-25 they become +-0.
#pragma once

#include <cstdint>
#include <span>

namespace quenlory::half_float {

uint16_t from_f32(float value);
float to_f32(uint16_t half);
// Converts a whole buffer on the worker pool; out has in's size.
void convert(std::span<const float> in, std::span<uint16_t> out);

}  // namespace quenlory::half_float
