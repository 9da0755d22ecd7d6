// Nearest-sampled planar model inputs and small shared numeric helpers.
#include "ai/model_input.h"

#include <algorithm>
#include <cmath>

namespace quenlory::ai {

// Integer division maps each output pixel back to one source pixel, with no blending: for w 4 and
// out_w 8, x 5 reads column 2. The axes scale separately, so the aspect ratio may change. Red,
// green and blue fill one plane of n floats each; alpha is dropped.
std::vector<float> nearest_planar(std::span<const uint8_t> rgba, size_t w, size_t h, size_t out_w,
                                  size_t out_h, const Normalisation& norm) {
  const size_t n = out_w * out_h;
  std::vector<float> out(3 * n);
  for (size_t y = 0; y < out_h; ++y) {
    size_t sy = std::min(y * h / out_h, h - 1);
    for (size_t x = 0; x < out_w; ++x) {
      size_t sx = std::min(x * w / out_w, w - 1);
      const uint8_t* p = &rgba[(sy * w + sx) * 4];
      for (size_t c = 0; c < 3; ++c)
        out[c * n + y * out_w + x] = (float(p[c]) / 255.0f - norm.mean[c]) / norm.std[c];
    }
  }
  return out;
}

std::vector<float> unit_rgb(std::span<const uint8_t> rgba) {
  const size_t n = rgba.size() / 4;
  std::vector<float> out(n * 3);
  for (size_t i = 0; i < n; ++i)
    for (size_t c = 0; c < 3; ++c) out[i * 3 + c] = float(rgba[i * 4 + c]) / 255.0f;
  return out;
}

float sigmoid(float v) { return 1.0f / (1.0f + std::exp(-v)); }

// With a positive floor an all-zero vector stays zero instead of being divided by zero.
void normalise_l2(std::vector<float>& v, float floor) {
  double sum = 0.0;
  for (float x : v) sum += double(x) * x;
  float norm = std::max(float(std::sqrt(sum)), floor);
  for (float& x : v) x /= norm;
}

}  // namespace quenlory::ai
