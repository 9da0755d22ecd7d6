// Test pictures made from ImageMagick plasma, decoded here from raw RGB bytes,
// and small picture operations that build brackets, focus series and frames.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "codecs/linear_image.h"

namespace quenlory::test {

// A plasma picture of the given size, sRGB-decoded to linear values.
inline LinearImage plasma(uint32_t w, uint32_t h, int seed = 7) {
  const std::string cmd = "convert -seed " + std::to_string(seed) + " -size " + std::to_string(w) +
                          "x" + std::to_string(h) + " plasma:fractal -blur 0x1 -depth 8 rgb:-";
  FILE* pipe = popen(cmd.c_str(), "r");
  std::vector<uint8_t> bytes(size_t{w} * h * 3);
  size_t got = pipe ? fread(bytes.data(), 1, bytes.size(), pipe) : 0;
  if (pipe) pclose(pipe);
  EXPECT_EQ(got, bytes.size()) << cmd;
  LinearImage img;
  img.width = img.full_width = w;
  img.height = img.full_height = h;
  img.pixels.resize(size_t{w} * h * 4);
  for (size_t i = 0; i < size_t{w} * h; ++i) {
    for (int c = 0; c < 3; ++c)
      img.pixels[i * 4 + c] = colour::srgb_decode(bytes[i * 3 + c] / 255.0f);
    img.pixels[i * 4 + 3] = 1.0f;
  }
  return img;
}

inline LinearImage crop(const LinearImage& src, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  LinearImage out = src;
  out.width = out.full_width = w;
  out.height = out.full_height = h;
  out.pixels.assign(size_t{w} * h * 4, 0.0f);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x)
      for (int c = 0; c < 4; ++c)
        out.pixels[(size_t{y} * w + x) * 4 + c] =
            src.pixels[((size_t{y0} + y) * src.width + x0 + x) * 4 + c];
  return out;
}

// Exposure change: colour times k, clipped at 1 like a sensor.
inline LinearImage exposed(const LinearImage& src, float k) {
  LinearImage out = src;
  for (size_t i = 0; i < out.pixels.size(); ++i)
    if (i % 4 != 3) out.pixels[i] = std::min(out.pixels[i] * k, 1.0f);
  return out;
}

// Box blur of the given radius over the columns [x0, x1) only.
inline LinearImage blurred(const LinearImage& src, int radius, uint32_t x0, uint32_t x1) {
  LinearImage out = src;
  const int w = static_cast<int>(src.width), h = static_cast<int>(src.height);
  for (int y = 0; y < h; ++y)
    for (int x = static_cast<int>(x0); x < static_cast<int>(x1); ++x)
      for (int c = 0; c < 3; ++c) {
        float sum = 0;
        int n = 0;
        for (int dy = -radius; dy <= radius; ++dy)
          for (int dx = -radius; dx <= radius; ++dx) {
            const int sx = std::clamp(x + dx, 0, w - 1), sy = std::clamp(y + dy, 0, h - 1);
            sum += src.pixels[(size_t(sy) * w + sx) * 4 + c];
            ++n;
          }
        out.pixels[(size_t(y) * w + x) * 4 + c] = sum / static_cast<float>(n);
      }
  return out;
}

inline LinearImage flat(uint32_t w, uint32_t h, float v) {
  LinearImage img;
  img.width = img.full_width = w;
  img.height = img.full_height = h;
  img.pixels.assign(size_t{w} * h * 4, v);
  for (size_t i = 3; i < img.pixels.size(); i += 4) img.pixels[i] = 1.0f;
  return img;
}

// Mean absolute colour difference over the rectangle [x0, x1) x [y0, y1).
inline double mean_abs_diff(const LinearImage& a, const LinearImage& b, uint32_t x0, uint32_t y0,
                            uint32_t x1, uint32_t y1) {
  double sum = 0;
  size_t n = 0;
  for (uint32_t y = y0; y < y1; ++y)
    for (uint32_t x = x0; x < x1; ++x)
      for (int c = 0; c < 3; ++c) {
        sum += std::fabs(a.pixels[(size_t{y} * a.width + x) * 4 + c] -
                         b.pixels[(size_t{y} * b.width + x) * 4 + c]);
        ++n;
      }
  return n ? sum / static_cast<double>(n) : 0.0;
}

}  // namespace quenlory::test
