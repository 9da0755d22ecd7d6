// Camera shake: measuring a straight motion blur in a few regions of the
// picture, and removing it by Richardson-Lucy deconvolution of the
// luminance with a line kernel, carried over to the colours.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::ai::deblur {

struct Shake {
  float length = 0;  // pixels
  float angle = 0;   // radians in [0, pi) from +x towards +y (down)
  float confidence = 0;
};

struct RegionShake {
  float length = 0;
  float angle = 0;
  float confidence = 0;
  float energy = 0;  // mean squared directional derivative
};

struct KernelTap {
  int32_t dx = 0;
  int32_t dy = 0;
  float weight = 0;
};

// 0.2627 R + 0.678 G + 0.0593 B per pixel.
std::vector<float> luminance(const LinearImage& picture);

Shake measure(const LinearImage& picture);
Shake blur_of(std::span<const float> luma, uint32_t width, uint32_t height, uint32_t longest);
RegionShake region_shake(std::span<const float> luma, uint32_t width, uint32_t height, uint32_t x0,
                         uint32_t y0, uint32_t side, uint32_t longest);

// Bilinear with the position clamped inside the picture.
float sample(std::span<const float> luma, uint32_t width, uint32_t height, float x, float y);

// Taps in the order first touched, weights summing to 1.
std::vector<KernelTap> line(float length, float angle);
// Sum of weight * src(x + sign dx, y + sign dy), border pixels repeated.
std::vector<float> convolve(std::span<const float> src, uint32_t width, uint32_t height,
                            std::span<const KernelTap> kernel, int sign);
std::vector<float> deconvolve(std::span<const float> observed, uint32_t width, uint32_t height,
                              std::span<const KernelTap> kernel, uint32_t iterations);

LinearImage classic_sharpen(const LinearImage& picture, const Shake& shake);

}  // namespace quenlory::ai::deblur
