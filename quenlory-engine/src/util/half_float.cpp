// Float to binary16 and back, bit by bit.
#include "engine/half_float.h"

#include <tbb/parallel_for.h>

#include <bit>

namespace quenlory::half_float {

uint16_t from_f32(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = uint16_t((bits >> 16) & 0x8000u);
  const uint32_t mag = bits & 0x7fffffffu;
  // NaN, infinities and everything that would round past 65504 saturate.
  if (mag >= 0x477ff000u) return sign | 0x7bffu;  // 65520
  if (mag < 0x33000000u) return sign;             // 2^-25
  const int32_t exp = int32_t(mag >> 23);         // biased by 127
  const uint32_t mant = mag & 0x7fffffu;
  if (exp >= 113) {  // a normal half: exponent 1 ... 30
    uint32_t h = (uint32_t(exp - 112) << 10) | (mant >> 13);
    h += (mant >> 12) & 1u;  // half up; a carry moves into the exponent
    return sign | uint16_t(h);
  }
  // A subnormal half, in units of 2^-24.
  const uint32_t full = mant | 0x800000u;
  const uint32_t shift = uint32_t(126 - exp);  // 14 ... 24
  uint32_t h = full >> shift;
  h += (full >> (shift - 1)) & 1u;
  return sign | uint16_t(h);
}

float to_f32(uint16_t half) {
  const uint32_t sign = uint32_t(half & 0x8000u) << 16;
  const uint32_t exp = (half >> 10) & 0x1fu;
  const uint32_t mant = half & 0x3ffu;
  if (exp == 0) {
    float v = float(mant) * (1.0f / 16777216.0f);
    return sign ? -v : v;
  }
  if (exp == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mant << 13));
  return std::bit_cast<float>(sign | ((exp + 112) << 23) | (mant << 13));
}

void convert(std::span<const float> in, std::span<uint16_t> out) {
  const size_t n = std::min(in.size(), out.size());
  tbb::parallel_for(tbb::blocked_range<size_t>(0, n, 1 << 16),
                    [&](const tbb::blocked_range<size_t>& r) {
                      for (size_t i = r.begin(); i < r.end(); ++i) out[i] = from_f32(in[i]);
                    });
}

}  // namespace quenlory::half_float
