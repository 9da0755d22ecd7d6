// Shrinking pictures that exceed the device's texture limit.
#include <tbb/parallel_for.h>

#include <algorithm>
#include <cmath>

#include "engine/limits.h"

namespace quenlory::limits {

// Scales both sides by one factor so that the longer meets the limit; a picture that fits comes
// back unchanged, zero sides included. With limit 4096, 6000 x 4000 gives 4096 x 2731, and 10000 x
// 1 keeps a height of 1 where rounding alone would give 0.
std::pair<uint32_t, uint32_t> fit_to_limit(uint32_t width, uint32_t height, uint32_t limit) {
  limit = std::max(limit, 1u);
  uint32_t w = std::max(width, 1u), h = std::max(height, 1u);
  if (w <= limit && h <= limit) return {width, height};
  const double s = double(limit) / double(std::max(w, h));
  auto side = [&](uint32_t v) {
    return uint32_t(std::clamp<double>(std::round(s * v), 1.0, double(limit)));
  };
  return {side(w), side(h)};
}

// Averages a block of source pixels per output pixel. An empty source or a short buffer gives
// zeros at the requested size.
std::vector<float> downscale_rgba(std::span<const float> pixels, uint32_t width, uint32_t height,
                                  uint32_t new_width, uint32_t new_height) {
  const uint64_t W = width, H = height;
  const uint64_t nw = std::max(new_width, 1u), nh = std::max(new_height, 1u);
  std::vector<float> out(nw * nh * 4, 0.0f);
  if (W == 0 || H == 0 || pixels.size() < W * H * 4) return out;
  tbb::parallel_for(uint64_t{0}, nh, [&](uint64_t y) {
    const uint64_t y0 = y * H / nh;
    // Each block starts where the last ended: 5 rows into 2 give rows 0-1 and 2-4. The y0 + 1
    // keeps a block from being empty when enlarging.
    const uint64_t y1 = std::min(H, std::max((y + 1) * H / nh, y0 + 1));
    for (uint64_t x = 0; x < nw; ++x) {
      const uint64_t x0 = x * W / nw;
      const uint64_t x1 = std::min(W, std::max((x + 1) * W / nw, x0 + 1));
      double sum[4] = {0, 0, 0, 0};
      for (uint64_t sy = y0; sy < y1; ++sy)
        for (uint64_t sx = x0; sx < x1; ++sx)
          for (int c = 0; c < 4; ++c) sum[c] += pixels[(sy * W + sx) * 4 + c];
      const double n = double((x1 - x0) * (y1 - y0));
      for (int c = 0; c < 4; ++c) out[(y * nw + x) * 4 + c] = float(sum[c] / n);
    }
  });
  return out;
}

}  // namespace quenlory::limits
