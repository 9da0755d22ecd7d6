// Four 256-bin histograms and the clipping flags of an 8-bit rendering.
#include "engine/histogram.h"

#include <algorithm>

namespace quenlory {

Histogram Histogram::from_rgba8(std::span<const uint8_t> pixels) {
  Histogram out;
  const size_t n = pixels.size() / 4;
  if (n == 0) return out;
  std::array<uint32_t, 256> r{}, g{}, b{}, l{};
  size_t black = 0, white = 0;
  for (size_t i = 0; i < n; ++i) {
    const uint32_t pr = pixels[i * 4], pg = pixels[i * 4 + 1], pb = pixels[i * 4 + 2];
    ++r[pr];
    ++g[pg];
    ++b[pb];
    // The weights add up to 256, so white lands in bin 255 and the index can't overflow.
    ++l[(77 * pr + 150 * pg + 29 * pb) >> 8];
    black += (pr | pg | pb) == 0;
    white += pr == 255 || pg == 255 || pb == 255;
  }
  // Starting at 1 avoids a division by zero. The two bins at each end are left out, so clipped
  // pixels don't flatten the rest; fill caps them at 1.
  uint32_t peak = 1;
  for (const auto* h : {&r, &g, &b, &l})
    peak = std::max(peak, *std::max_element(h->begin() + 2, h->begin() + 254));
  const float denom = 1.08f * float(peak);
  auto fill = [&](const std::array<uint32_t, 256>& c, std::array<float, 256>& o) {
    for (int i = 0; i < 256; ++i) o[i] = std::min(float(c[i]) / denom, 1.0f);
  };
  fill(r, out.r);
  fill(g, out.g);
  fill(b, out.b);
  fill(l, out.l);
  // More than 0.2% must clip: over 2000 of a million pixels, but a single one below 500 pixels.
  const size_t t = size_t(double(n) * 0.002);
  out.black_clipped = black > t;
  out.white_clipped = white > t;
  return out;
}

}  // namespace quenlory
