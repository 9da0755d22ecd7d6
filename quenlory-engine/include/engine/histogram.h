// The develop screen's histograms of a small 8-bit rendering.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace quenlory {

struct Histogram {
  std::array<float, 256> r{};
  std::array<float, 256> g{};
  std::array<float, 256> b{};
  std::array<float, 256> l{};  // luma (77 R + 150 G + 29 B) >> 8
  bool black_clipped = false;  // more than 0.2 % of the pixels pure black
  bool white_clipped = false;  // more than 0.2 % with a channel at 255

  // RGBA bytes, four a pixel; alpha is ignored.
  static Histogram from_rgba8(std::span<const uint8_t> pixels);
};

}  // namespace quenlory
